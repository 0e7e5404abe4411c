# The native plug-ins, in the order the hosts register them. This is the one place the order is
# written: the hosts' link lists, the registration code (the generated plugin_order.h and
# plugin_headers.h below, for host/common/plugin_registrant.*), the Windows host's test stand-ins
# and the packages take it from here.
#
# One entry a plug-in: "<library target>|<registrar name>|<registration function>|<its C header>".
# An entry with only a registrar name keeps that registrar, with nothing registered on it.
set(ORVELA_PLUGINS
  "relivo_plugin|RelivoPluginCApi|RelivoPluginCApiRegisterWithRegistrar|plugins/relivo/relivo_plugin_c_api.h"
  "voxlane_plugin|VoxlanePluginCApi|VoxlanePluginCApiRegisterWithRegistrar|plugins/voxlane/voxlane_plugin_c_api.h"
  "file_picker_plugin|FilePickerPlugin|FilePickerPluginRegisterWithRegistrar|plugins/file_picker/file_picker_plugin_c_api.h"
  "permora_plugin|PermoraPluginCApi|PermoraPluginCApiRegisterWithRegistrar|plugins/permora/permora_plugin_c_api.h"
  # Crash reporting keeps its registrar; nothing registers with it on these platforms.
  "|CrashReportingPlugin||"
  "url_launcher_plugin|UrlLauncherPlugin|UrlLauncherPluginRegisterWithRegistrar|plugins/url_launcher/url_launcher_plugin_c_api.h")

# ORVELA_PLUGIN_TARGETS, ORVELA_PLUGIN_FUNCTIONS and ORVELA_PLUGIN_HEADERS: the libraries, their
# registration functions and their C headers, in order.
set(ORVELA_PLUGIN_TARGETS "")
set(ORVELA_PLUGIN_FUNCTIONS "")
set(ORVELA_PLUGIN_HEADERS "")
set(names "")
set(calls "")
set(includes "")
foreach(plugin IN LISTS ORVELA_PLUGINS)
  string(REPLACE "|" ";" fields "${plugin}")
  list(GET fields 0 target)
  list(GET fields 1 registrar)
  list(GET fields 2 function)
  list(GET fields 3 header)
  # "RelivoPluginCApi" -> kRelivoPluginName
  string(REGEX REPLACE "CApi$" "" constant "${registrar}")
  string(APPEND names "inline constexpr const char* k${constant}Name = \"${registrar}\";\n")
  if(target)
    list(APPEND ORVELA_PLUGIN_TARGETS ${target})
    list(APPEND ORVELA_PLUGIN_FUNCTIONS ${function})
    list(APPEND ORVELA_PLUGIN_HEADERS ${header})
    string(APPEND includes "#include \"${header}\"\n")
    string(APPEND calls "    PLUGIN(k${constant}Name, ${function}) \\\n")
  else()
    string(APPEND calls "    REGISTRAR_ONLY(k${constant}Name) \\\n")
  endif()
endforeach()

# orvela_plugin_order: an include folder with host/common/plugin_order.h (the registrar names and
# the order, for the hosts and their tests) and host/common/plugin_headers.h (the plug-ins' C
# headers, for the registration code alone).
set(root ${PROJECT_BINARY_DIR}/include_roots/orvela_plugin_order)
file(CONFIGURE OUTPUT ${root}/host/common/plugin_order.h CONTENT "#pragma once
// Made by host/common/plugins.cmake, where the plug-ins and their order are written.

namespace orvela::host {

// The registrar names, in registration order.
${names}
}  // namespace orvela::host

// ORVELA_FOR_EACH_PLUGIN(PLUGIN, REGISTRAR_ONLY) expands PLUGIN(registrar name, registration
// function) for each plug-in and REGISTRAR_ONLY(registrar name) for a registrar kept empty, in
// registration order.
#define ORVELA_FOR_EACH_PLUGIN(PLUGIN, REGISTRAR_ONLY) \\
${calls}
")
file(CONFIGURE OUTPUT ${root}/host/common/plugin_headers.h CONTENT "#pragma once
// Made by host/common/plugins.cmake: the C headers of the plug-ins the hosts register.
${includes}")
add_library(orvela_plugin_order INTERFACE)
target_include_directories(orvela_plugin_order INTERFACE $<BUILD_INTERFACE:${root}>)
unset(root)
unset(names)
unset(calls)
unset(includes)
