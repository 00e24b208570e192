/*
 * Rebuilds the list of remembered recordings whenever the menu is about to show, and passes a
 * chosen one's path on by signal.
 */
#include "window/RecentRecordingsMenu.h"

#include "core/text/PrintableText.h"
#include "line/choice/RememberedLine.h"

#include <QAction>

#include <filesystem>

RecentRecordingsMenu::RecentRecordingsMenu(QWidget* parent) : QMenu("Rece&nt Recordings", parent) {
    connect(this, &QMenu::aboutToShow, this, &RecentRecordingsMenu::Fill);
    Fill();
}

void RecentRecordingsMenu::Fill() {
    // Deletes the old items, and their connections with them.
    clear();
    const std::vector<std::string> recent = LoadRecentRecordings();
    int number = 0;
    for (const std::string& path : recent) {
        const std::filesystem::path file(path);
        // The name first, where the eye looks; the folder after it tells two apart.
        const auto shown = [](const std::string& part) {
            // A single & would mark a shortcut key; doubled, "A&B" shows as it is.
            return QString::fromStdString(PrintableText(part)).replace('&', "&&");
        };
        // Name and folder go in by one arg call, so a "%3" within a name stays text.
        const QString text =
            QString("&%1 %2 \u2014 %3")
                .arg(++number)
                .arg(shown(file.filename().string()), shown(file.parent_path().string()));
        QAction* item = addAction(text);
        connect(item, &QAction::triggered, this, [this, path] { emit Chosen(path); });
    }
    if (recent.empty()) addAction("(none yet)")->setEnabled(false);
}
