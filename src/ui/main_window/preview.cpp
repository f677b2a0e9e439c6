#include "main_window.h"
#include "naming/feature_rules.h"
#include "naming/naming.h"
#include "panels/naming_panel.h"
#include "panels/region_panel.h"


void MainWindow::updatePreviewFromCache()
{
    if (!workspace->previewValid() || !m_regionPanel)
        return;
    QString text;
    try {
        text = preview_text(workspace->previewTexts(), m_namingPanel->options());
    } catch (const NamingError& e) {
        // preview_text reports its own cases as text; anything else still must not end the process.
        text = QStringLiteral("(错误: %1)").arg(e.message());
    }
    m_regionPanel->showPreview(text);
}

NamingOptions MainWindow::currentNamingOptions() const
{
    return m_namingPanel->options();
}
