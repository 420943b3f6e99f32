#include "qvcore/conversion/conversion_config.h"

#include "qvcore/units/unit_lifetime.h"

namespace zarun {

string_dyn_t conversion_rules_file_name("kovrant.ukv");

namespace {

config_u* rules_configuration = nullptr;

}  // namespace

config_u* conversion_config() { return rules_configuration; }

void conversion_config_set(config_u* config) {
  if (config != nullptr) unit_add_reference(config);
  config_u* previous = rules_configuration;
  rules_configuration = config;
  if (previous != nullptr) unit_release_reference(previous);
}

void drop_conversion_config() {
  config_u* config = rules_configuration;
  rules_configuration = nullptr;
  if (config == nullptr) return;
  // Its logical life ends now (its rules with it), whoever still counts it.
  config->dispose();
  unit_release_reference(config);
}

}  // namespace zarun
