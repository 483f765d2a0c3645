// The movies' place in the game: g_MovieManager's hooks into the game flow, the menus, the input, the
// banks, the movies scene and the full-screen pass, the movie texture's sound under the audio library's
// output, and the manager installed as the flow's movie player.
#pragma once

// Called once by the game's start-up, after the menus' hooks.
void InstallMovies();
