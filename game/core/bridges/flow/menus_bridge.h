// The menus' place in the game: g_PauseManager's hooks into the game flow, the progress and the input, and
// the banks' menu groups handed to it when their interface settings are activated.
#pragma once

class CBankUiSettings;

// Called once by the game's start-up, after the head-up screen's hooks.
void InstallMenus();
// The loading screen's tips: the chapters' tip masks, the main bank and the pause manager's say.
void InstallLoadingTips();
// What a bank's interface settings gave the menus goes with them.
void ReleaseMenuMovies(const CBankUiSettings& settings);
// "-quitatmenu": the main menu, once drawn, takes "exit" as its Quit button would.
void SetQuitAtMenu(bool quit);
bool QuitsAtMenu();
