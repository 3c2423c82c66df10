#pragma once

namespace tarvex {

// Start-up steps shared by the programs with a graphical interface: the fonts they draw with
// and the files they carry for the program-data folder. Both run after the application object
// exists.
class InitAppCommon
{
public:
    // Registers the fonts found under ":/TarvexComponents/fonts/" (a missing one is skipped)
    // and makes Roboto, 10 points, the application font.
    static void loadFonts();
    // Copies every file under ":/ExtraFiles" into the program-data folder, flat, replacing
    // what is there; a file that fails is logged and the others are still copied.
    static void writeExtraFiles();
};

} // namespace tarvex
