// Input state that belongs to no window: the mouse-look re-centring toggle.
#pragma once

// Flipped by every mouse move in mouse look; the cursor goes back to the centre whenever it
// turns true, so the move that re-centring itself causes is the one measured as zero.
extern bool mouse_recentre_toggle;
