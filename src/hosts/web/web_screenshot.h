// The page's screenshot: the picture on the screen as the demo drew it (the 320 x 200
// picture through the palette of the moment, not through the gentle scanout, or the text
// screen's 720 x 400) as the PNG file that the window's F12 writes of it (png/), which the
// page's Screenshot button downloads under the window's name (show/screenshot_name.h).
#pragma once

namespace kakka {

class WebDisplay;

// The display the page's screenshot is taken of (none: nullptr).
void set_screenshot_display(const WebDisplay* display);

}  // namespace kakka
