#pragma once
// Everything of the neutral-model library.
#include "gux_types.h"
#include "gux_env.h"
#include "gux_log.h"
#include "gux_v2.h"
#include "gux_attr.h"
#include "gux_v3.h"
#include "gux_poly.h"
#include "gux_camera.h"
#include "gux_gm.h"
#include "gux_builder.h"
#include "gux_ops.h"
#include "gux_image.h"
