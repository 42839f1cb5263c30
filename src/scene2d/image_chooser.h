#pragma once
// The image chooser's pending image and printing (image_chooser_commands.cpp).

namespace QEL {

class cImage;

// Where an image lands on a page, in page pixels: at the margin (2.5 % of the smaller side),
// size percent (0 to 100) of 95 % of the width or the height, whichever limits it first.
struct PrintPlacement {
    int x = 0, y = 0;
    int width = 0, height = 0;
};
PrintPlacement PlaceOnPage(int width, int height, float size, int pageWidth, int pageHeight);

// Prints the image on one A4 page through lp; a warning when there is no printing system or the
// pixels cannot be read.
void PrintImage(const cImage& image, float size);

// Clean-up: a chosen image that was never collected is freed.
void ReleaseChosenImage();

} // namespace QEL
