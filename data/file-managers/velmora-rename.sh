#!/bin/sh
# A script for the file managers that run scripts with the selected files as arguments
# (Nautilus: ~/.local/share/nautilus/scripts/, Caja: ~/.config/caja/scripts/).
exec velmora "$@"
