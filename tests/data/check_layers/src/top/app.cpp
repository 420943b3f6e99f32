#include "top/app.h"

#include "mid/middle.h"
#include "low/base.h"
#include "not/here.h"
