#pragma once

#include <string>
#include <string_view>

// How a file name or a path is shown on screen: as it is, unless something in it could make it
// look like another name, like two lines or like a quoted form. Such a name is shown quoted as a
// shell word that reads back as exactly its bytes: runs of ordinary characters in '…' (a quote
// inside written '\''), and characters that are not drawn as themselves in $'…' escapes:
//   controls (C0, DEL, C1)              $'\n'  $'\t'  $'\x1b'  $'\u0085'
//   bytes that are not UTF-8            $'\xff'
//   format characters, bidirectional
//   controls and other invisible ones   $'\u202e'  $'\u200b'  $'\ufeff'  $'\U000e0041'
//   line and paragraph separators, and
//   every space but U+0020              $'\u2028'  $'\u00a0'
// A name is also quoted when it starts or ends with a space, starts with a quote, or holds $',
// so that every quoted form differs from every name shown as it is. Different names are never
// shown alike, and the shown text holds no character that is not drawn.
// Examples: a.jpg -> a.jpg, "a\nb" -> 'a'$'\n''b', "a.jpg " -> 'a.jpg ', "'x" -> ''\''x'.
std::string DisplayName(std::string_view name);
