<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>AboutBox</name>
    <message>
        <source>Человечек машет рукой</source>
        <translation>A little figure waving one hand</translation>
    </message>
    <message>
        <source>Простой переименовальщик имен файлов</source>
        <translation>A simple renamer of file names</translation>
    </message>
</context>
<context>
    <name>CheckSingleInstance</name>
    <message>
        <source>Одна копия приложения : &quot;%1&quot; - уже работает</source>
        <translation>One copy of the application : &quot;%1&quot; - is already running</translation>
    </message>
    <message>
        <source>Ошибка выделения памяти</source>
        <translation>Memory allocation error</translation>
    </message>
    <message>
        <source>Папка %1 не принадлежит пользователю или открыта другим.</source>
        <translation>The folder %1 is not the user&apos;s own or is open to others.</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>Переименование файлов каталога (файлам присваиваются новые цифровые имена)</source>
        <translation>Renaming the files of a folder (the files are given new numeric names)</translation>
    </message>
    <message>
        <source>Ширина результата</source>
        <translation>Width of the result</translation>
    </message>
    <message>
        <source>Исходные файлы : </source>
        <translation>Source files : </translation>
    </message>
    <message>
        <source>Высота списка папок</source>
        <translation>Height of the folder list</translation>
    </message>
    <message>
        <source>Папки</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>Диск</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Тип файлов</source>
        <translation>File type</translation>
    </message>
    <message>
        <source>Исходные файлы</source>
        <translation>Source files</translation>
    </message>
    <message>
        <source>Результат : </source>
        <translation>Result : </translation>
    </message>
    <message>
        <source>Результат</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>1-й номер :</source>
        <translation>1st number :</translation>
    </message>
    <message>
        <source>Выполнено</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>кол-во симв :</source>
        <translation>characters :</translation>
    </message>
    <message>
        <source>Начиная с этого номера будут перенумерованы файлы</source>
        <translation>The files will be renumbered starting from this number</translation>
    </message>
    <message>
        <source>Кол-во символов в имени файлов (не считая расширения).</source>
        <translation>The number of characters in the file names (not counting the extension).</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Укажите кол-во символов в имени файлов</source>
        <translation>Give the number of characters in the file names</translation>
    </message>
    <message>
        <source>Неудачное копирование файла : %1 -&gt; %2</source>
        <translation>Failed to copy the file : %1 -&gt; %2</translation>
    </message>
    <message>
        <source>Переименование файлов!  Вы уверены ?</source>
        <translation>Renaming the files!  Are you sure ?</translation>
    </message>
</context>
</TS>
