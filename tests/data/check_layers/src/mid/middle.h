#pragma once
#include "low/base.h"
#include "sibling.h"
