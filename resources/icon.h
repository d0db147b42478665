// The program's icon (the main window, the tray, the desktop entry), drawn
// for it as a scalable image.
#pragma once

// SVG text, NUL-terminated.
extern const char kProgramIconSvg[];
