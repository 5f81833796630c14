/*
 * Shows a plain page with the centred product name as the module's root view: canopy_module_main
 * hands the page to the host, then shows the window through the host's window plugin.
 */
#include "engine/module.h"
#include "platform/plugins/plugin_names.h"
#include "platform/plugins/window_manager.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget* productPage() {
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(0xFF161826));
  palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFFE9E9ED));
  page->setPalette(palette);

  auto* name = new QLabel(QStringLiteral("Larkspan"), page);
  QFont font = name->font();
  font.setPointSize(28);
  font.setWeight(QFont::DemiBold);
  name->setFont(font);
  name->setAlignment(Qt::AlignCenter);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(name);
  return page;
}

}  // namespace

CANOPY_MODULE_EXPORT void canopy_module_main(canopy::ModuleHost* host) {
  host->setRootView(productPage());
  const auto name = QString::fromUtf8(plugins::kWindowManagement.data(), plugins::kWindowManagement.size());
  // The root view is set first, so the window opens with its page; without the plugin this step is
  // skipped.
  if (auto* window = host->pluginAs<plugins::WindowManager>(name)) window->show();
}
