/*
 * Assembles the program's identity, version and updater settings from build settings and literals.
 * Updater fields not assigned here, such as the download and idle limits, keep the defaults from
 * UpdaterConfig.
 */
#include "context/app_context.h"

#include "context/capability.h"

namespace qz::context {
namespace {

constexpr const char* kUpdateEndpoint = QZ_UPDATE_ENDPOINT_VALUE;  // build setting QZ_UPDATE_ENDPOINT
constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjk4RjM4RjA2RDhEQzFEMApSV1RRd1kxdDhEaVB1VlFQSXhsWktBaCtW"
    "U3RYNzFPMFlrTDBQWWhKSkdXYUxlcDhqRjY1TGo2dwo=";

}  // namespace

ApplicationContext generated_context() {
  ApplicationContext context;
  context.product_name = "Zumbrix5 AI";
  context.version = QZ_VERSION_VALUE;
  context.identifier = "com.zumbrix5.ai";
  context.updater.endpoint = kUpdateEndpoint;
  context.updater.pubkey = kUpdatePublicKey;
  // Copies the name and version from the context, so both must be assigned before this line.
  context.package = PackageInfo{context.product_name, context.version,
                                "Zumbrix5 AI: законы серверов Solvanne RP и Тарбелия Онлайн", "zumbrix5"};
  (void)window_capability();  // the grant table is built here, before any page can call
  return context;
}

}  // namespace qz::context
