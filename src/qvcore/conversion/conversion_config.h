#pragma once
// The process's rules configuration: the loaded "config" unit of the rules
// file, null until the conversion driver loads one (and in every converter
// program). Conversion devices convert on access exactly while it is set.
//
// It is set and cleared on the main thread while no conversion device is in
// use; readers take no lock.

#include "qvcore/conversion/conversion_rules.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// The name of the rules file, "kovrant.ukv" from static initialisation on;
// the driver's -config option replaces it.
extern string_dyn_t conversion_rules_file_name;

// The rules configuration, or null.
config_u* conversion_config();

// Makes `config` (may be null) the rules configuration, keeping one
// reference to it, and releases the previous one.
void conversion_config_set(config_u* config);

// Disposes the rules configuration, if any, drops its reference and leaves
// none: conversion devices stop converting on access.
void drop_conversion_config();

}  // namespace zarun
