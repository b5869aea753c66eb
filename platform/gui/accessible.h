#pragma once

// Gives the forms, panels and splitters of this layer their accessible roles: a form is a
// window, or a dialog where its border is one; a panel is a pane; a splitter is a splitter. Called by every form; installs
// the factory once.
void InstallAccessibleFactory();
