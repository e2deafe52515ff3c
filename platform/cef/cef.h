// The browser framework in one include: process level, browsers, handlers,
// values and the script side.
#pragma once

#include "platform/cef/cef_app.h"
#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_types.h"
#include "platform/cef/cef_v8.h"
#include "platform/cef/cef_values.h"
