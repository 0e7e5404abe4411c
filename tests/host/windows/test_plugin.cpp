// A stand-in for one native plug-in: its library exports the registration function the host
// links against (ORVELA_TEST_PLUGIN_FUNCTION), which records that it ran and with which
// registrar. The update plug-in's stand-in also reads the update key from the running
// program's resources, as the real one does on Windows.
#include "host/common/plugin_headers.h"
#include "tests/host/windows/test_engine.h"

#ifdef ORVELA_TEST_PLUGIN_READS_UPDATE_KEY
#include "plugins/relivo/update_key_resource.h"
#include "tests/host/windows/test_log.h"
#endif

#define ORVELA_TEXT(name) ORVELA_TEXT_(name)
#define ORVELA_TEXT_(name) #name

void ORVELA_TEST_PLUGIN_FUNCTION(OrvelaPluginRegistrarRef registrar) {
    OrvelaTestRecordRegistration(registrar, ORVELA_TEXT(ORVELA_TEST_PLUGIN_FUNCTION));
#ifdef ORVELA_TEST_PLUGIN_READS_UPDATE_KEY
    const auto key = orvela::relivo::updatePublicKeyFromResource(GetModuleHandleW(nullptr));
    orvela::testing::record("update-key " + key.value_or("none"));
#endif
}
