#pragma once

#include "platform/gui/form_description.h"

// The main window Form1 as data.
const form::Form& MainWindowForm();
