"""What the tests of the real programs share: a virtual X display, a
pseudo-terminal pair, frames to send and the checks of what is shown, a
way to run the viewer on its default port without touching the machine's own,
and ser2net serving a pseudo-terminal on the loopback.

The tests are run as scripts from the folder above, which Python puts first on
its module path, so `from support.xdisplay import Display` needs nothing more.
"""
