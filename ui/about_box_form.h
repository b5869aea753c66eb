#pragma once

#include "platform/gui/form_description.h"

// The About box AboutBox as data.
const form::Form& AboutBoxForm();
