// The Windows API and C runtime calls the translator makes, on Linux.
#pragma once

#include "wincompat/codepage.h"
#include "wincompat/crt.h"
#include "wincompat/file.h"
#include "wincompat/locale.h"
#include "wincompat/module.h"
#include "wincompat/types.h"
