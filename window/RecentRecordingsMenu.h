#pragma once
// Recent Recordings: the recordings last played, newest first, as the
// settings file remembers them, read each time the menu opens.

#include <QMenu>

#include <string>

class RecentRecordingsMenu : public QMenu {
    Q_OBJECT
  public:
    explicit RecentRecordingsMenu(QWidget* parent = nullptr);

  signals:
    /// One of them was chosen: its path.
    void Chosen(const std::string& path);

  private:
    void Fill();
};
