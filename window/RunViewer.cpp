#include "window/RunViewer.h"

#include "core/TellUser.h"
#include "serial/PortList.h"
#include "serial/SerialError.h"
#include "window/Form1.h"
#include "window/PortChoice.h"
#include "window/StopSignals.h"
#include "window/WindowPictures.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <exception>
#include <optional>
#include <utility>

namespace {

int Fail(const QString& message) {
    TellUser(message.toStdString());
    QMessageBox box(QMessageBox::Critical, "serialcam", message);
    box.setTextFormat(Qt::PlainText); // a path or a program's name is no markup
    box.exec();
    return 1;
}

} // namespace

QIcon ViewerIcon() {
    return QIcon(QPixmap::fromImage(CrystalPicture()));
}

PortOffer OfferPorts(std::vector<PortInfo> ports, const std::string& failed,
                     const std::filesystem::path& devRoot) {
    PortOffer offer{std::move(ports), -1};
    const PortInfo* notThis = failed.empty() ? nullptr : PortAt(offer.Ports, failed, devRoot);
    std::vector<int> usb;
    for (int i = 0; i < static_cast<int>(offer.Ports.size()); ++i) {
        if (&offer.Ports[i] == notThis) continue;
        if (offer.Ports[i].Usb) usb.push_back(i);
        if (offer.Chosen < 0) offer.Chosen = i;
    }
    // With several adapters which one is the camera's cannot be told.
    if (usb.size() == 1) offer.Chosen = usb.front();
    return offer;
}

StartBox::StartBox(const QString& message, const PortOffer& offer, QWidget* parent)
    : QDialog(parent), Port(new QComboBox(this)), ports_(offer.Ports) {
    setWindowTitle("serialcam");
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size));
    auto* text = new QLabel(message, this);
    text->setTextFormat(Qt::PlainText); // a path or a program's name is no markup
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* caption = new QLabel("The camera's &port, or the path of another:", this);
    caption->setBuddy(Port);
    Port->setEditable(true);
    Port->setInsertPolicy(QComboBox::NoInsert);
    for (const PortInfo& port : ports_)
        Port->addItem(QString::fromStdString(port.Path + "  " + PortMenuName(port)));
    Port->setCurrentIndex(offer.Chosen);
    if (offer.Chosen < 0) Port->setEditText("/dev/");

    auto* buttons = new QDialogButtonBox(this);
    OpenPort = buttons->addButton("&Open", QDialogButtonBox::AcceptRole);
    WithoutPort = buttons->addButton("Open &Without Port", QDialogButtonBox::AcceptRole);
    Quit = buttons->addButton(QDialogButtonBox::Close);
    OpenPort->setDefault(true);
    connect(OpenPort, &QPushButton::clicked, this, [this] {
        answer_ = Answer::Open;
        accept();
    });
    connect(WithoutPort, &QPushButton::clicked, this, [this] {
        answer_ = Answer::WithoutPort;
        accept();
    });
    connect(Quit, &QPushButton::clicked, this, &QDialog::reject);
    const auto openable = [this] {
        const std::string path = ChosenPath();
        OpenPort->setEnabled(!path.empty() && path != "/dev/");
    };
    connect(Port, &QComboBox::editTextChanged, this, openable);
    openable();

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(caption);
    layout->addWidget(Port);
    layout->addWidget(buttons);
    Port->setFocus();
}

std::string StartBox::ChosenPath() const {
    const int index = Port->currentIndex();
    if (index >= 0 && Port->itemText(index) == Port->currentText())
        return ports_[static_cast<std::size_t>(index)].Path;
    return Port->currentText().trimmed().toStdString();
}

int RunViewer(ViewerRun run) {
    // Before the port is opened, so that from then on a signal can only end
    // the program through the window's close, which releases the port and
    // its lock file; while an error box is up it closes that box.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::Received, &QApplication::closeAllWindows);
    // Every box and window without an icon of its own takes this one.
    QApplication::setWindowIcon(ViewerIcon());
    LineChoice line = run.Line;
    for (;;) {
        std::unique_ptr<Form1> form;
        try {
            form = std::make_unique<Form1>(line.Port, SteadySeconds, line.Baud);
        } catch (const SerialError& e) {
            if (!run.ChoosePort) return Fail(QString::fromUtf8(e.what()));
            TellUser(e.what());
            StartBox box(QString::fromUtf8(e.what()),
                         OfferPorts(ListPorts(run.SysRoot, run.DevRoot), line.Port, run.DevRoot));
            box.exec();
            if (box.Given() == StartBox::Answer::Quit) return 1;
            line.Port = box.Given() == StartBox::Answer::Open ? box.ChosenPath() : std::string();
            run.StartChosen = true;
            continue;
        } catch (const std::exception& e) {
            return Fail(QString::fromUtf8(e.what()));
        }
        if (run.Remember) {
            // A port found rather than named is not remembered: the first
            // serial port taken for want of another must not stand in the
            // way of an adapter plugged in later.
            if (run.StartChosen && !line.Port.empty()) RememberLine(line);
            form->Choice->RememberChoices = true;
        }
        QString failure;
        form->ReportStats = run.Stats;
        form->RecordLine(std::move(run.Recorder));
        form->SaveFrames(std::move(run.Saver));
        // Queued: the window must not close under the handler that failed.
        QObject::connect(
            form.get(), &Form1::Failed, form.get(),
            [&](const QString& message) {
                failure = message;
                form->close();
            },
            Qt::QueuedConnection);
        form->show();
        int code = QApplication::exec();
        if (!failure.isEmpty()) code = Fail(failure);
        return code;
    }
}
