#pragma once
// The page of a location that leads nowhere: "页面不存在", the location, and a way back.
// Thread contract: UI thread only.

#include "app/shell/page.h"

namespace orvela::shell {

class ErrorPage final : public Page {
    Q_OBJECT

public:
    // `cause`, when given, says more than "the location matches no page".
    ErrorPage(const QString& location, const QString& cause, QWidget* parent = nullptr);

private:
    void goBack();
};

}  // namespace orvela::shell
