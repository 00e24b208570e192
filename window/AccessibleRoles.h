#pragma once
// What a screen reader is told the viewer's own widgets are: the window a
// window, each picture an image (Qt would call them a filler and a frame).

/// Has Qt ask for the roles from now on; harmless when called again.
void UseAccessibleRoles();
