#pragma once

#include <string>

// The object names of the boxes, for finding them while they are open.
inline constexpr char kPlainMessageName[] = "PlainMessage";
inline constexpr char kConfirmDialogName[] = "ConfirmDialog";
inline constexpr char kErrorBoxName[] = "ErrorBox";

// Modal, one OK button, no icon, the application's title as caption, centred on the screen;
// Enter and Escape close it.
void ShowPlainMessage(const std::string& text);

// Question icon, caption "Confirm", OK (default) and Cancel; true only for OK.
bool ConfirmDialog(const std::string& text);

// Error icon, the application's title as caption, the error's text.
void ShowErrorBox(const std::string& text);
