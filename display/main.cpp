// serialcam: shows the pictures a serial camera streams to the machine's
// first serial port.

#include "display/RunViewer.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
#ifdef _WIN32
    return RunViewer("COM1");
#else
    return RunViewer("/dev/ttyS0");
#endif
}
