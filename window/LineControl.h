#pragma once
// The window's hold on its line beyond the pictures: which port and speed,
// choosing another in the context menu, the line's state in the title, and
// its figures in the Line window and for --stats.

#include "window/LineWatch.h"
#include "window/LineWindow.h"
#include "window/PortMenu.h"
#include "core/Decoder.h"
#include "core/LineStats.h"
#include "serial/SerialPort.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class LineControl : public QObject {
    Q_OBJECT
  public:
    /// For window, whose title it sets while no pictures come, with port
    /// (opened by the window) feeding decoder, which reports through outputs.
    /// The context menu starts with pictureActions.
    LineControl(QWidget* window, SerialPort& port, DecoderState& decoder,
                const DecoderOutputs& outputs, const QList<QAction*>& pictureActions);

    /// The port in use, as the user named it; empty when none is open.
    const std::string& Port() const { return port_; }
    int Baud() const { return baud_; }
    const LineStats& Stats() const { return stats_; }
    LineStats& Stats() { return stats_; }
    LineWatch::State State() const { return watch_.Current(); }

    /// The window opened path at baud.
    void Opened(const std::string& path, int baud);

    /// Each read from the port, before the decoder sees it.
    void Read(std::span<const std::uint8_t> bytes);
    /// The decoder has taken the read, if there was one: the watch learns whether a whole
    /// frame ended in it.
    void Decoded();
    /// The line went away and is waited for; a frame open is cut.
    void Gone();
    /// It came back.
    void Back();
    /// While the line is waited for, its name leads to a device that is not
    /// the camera's, which is left alone; the title says so until the line
    /// is back or another port is chosen.
    void Stranger();

    /// Lets the current port go and opens path at baud instead; the decoder
    /// looks for a start marker afresh. The picture stays. When path cannot
    /// be opened, the window goes on with no port, and Failed says why.
    void Choose(const std::string& path, int baud);

    /// Shows the context menu at globalPos.
    void ShowMenu(const QPoint& globalPos);

    QMenu* ContextMenu;
    PortMenu* Ports;
    QAction* LineAction; ///< Line...: opens the line's window
    LineWindow* Line;

  signals:
    /// A port opened on the user's choice, with its speed.
    void LineOpened(const QString& path, int baud);
    /// The port chosen could not be opened; message says why, for the user.
    void Failed(const QString& message);

  private:
    void ShowState();
    /// What the line does, in words naming the port; empty while pictures come.
    QString StateSentence() const;

    QWidget* window_;
    SerialPort& serial_;
    DecoderState& decoder_;
    const DecoderOutputs& outputs_;
    std::string port_;
    int baud_ = 115200;
    LineStats stats_;
    std::uint64_t wholeBeforeRead_ = 0;
    std::optional<std::size_t> readNotDecoded_; ///< bytes of the read the decoder is taking
    LineWatch watch_;
    bool stranger_ = false; ///< the name leads to another device while the line is waited for
};
