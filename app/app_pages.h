#pragma once
// The pages the composition root gives the router: the classroom with its controller, the login
// page, and the settings panel's pages.
// Thread contract: UI thread only.

#include "app/app_services.h"
#include "app/shell/legal_page.h"
#include "app/shell/settings.h"
#include "app/shell/settings_panel.h"

#include <QUrl>

class QWidget;

namespace orvela::shell {
class Page;
}

namespace orvela::app {

class ApplicationRoot;

// What the pages take from the root.
struct PageServices {
    ApplicationRoot& root;
    shell::ServiceRegistry& registry;
    const ServiceEnvironment& environment;
    shell::LinkOpener openLink;
    shell::Addresses addresses;
};

[[nodiscard]] shell::Page* makeClassroomPage(const PageServices& services, QWidget* parent);
[[nodiscard]] shell::Page* makeLoginPage(const PageServices& services, QWidget* parent);
[[nodiscard]] shell::SettingsPages makeSettingsPages(const PageServices& services);

}  // namespace orvela::app
