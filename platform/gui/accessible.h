#pragma once

// Gives the forms, panels and splitters of this layer their accessible roles: a form is a
// window, or a dialog where its border is one; a panel is a pane without a name, or one text
// where it holds texts and pictures alone; a splitter is a splitter; a picture button's press
// returns at once; the log pane is a read-only text. Labels are Qt's own. Called by every form
// and log pane; installs the factory once.
void InstallAccessibleFactory();
