#pragma once

// Registers the images compiled into the interface library. Safe to call more than once.
void registerResources();
