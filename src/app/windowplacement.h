#pragma once

class QWidget;

// Centres a top-level window on the screen under the pointer (the primary screen
// when the pointer is on none), where the user is looking.
void centreOnScreen(QWidget &window);
