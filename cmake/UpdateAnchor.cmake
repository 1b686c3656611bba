# The built-in trust anchor of the downloaded updater program, apart from the
# root database's: the desktop program starts only an updater whose envelope
# chains to it.
#
# OSTROVA_UPDATE_ANCHOR names a PEM file holding exactly one self-signed CA
# certificate; release builds pass the real one. Without it the build makes a
# test anchor, an updater signer and its key in the build tree (the key never
# leaves it), and tests sign their updaters with those.
#
# Needs ostrova_choose_anchor (RootDbAnchor.cmake).
# Sets for the whole project:
#   OSTROVA_UPDATE_ANCHOR_PEM      the anchor text the desktop program carries
#   OSTROVA_UPDATE_TEST_ANCHOR     ON when that anchor is the generated test one
#   OSTROVA_UPDATE_TEST_DIR        folder of the generated files (test anchor only)

set(OSTROVA_UPDATE_ANCHOR "" CACHE FILEPATH
  "PEM file with the one CA certificate trusted for the downloaded updater (empty: generate a test anchor in the build tree)")

ostrova_choose_anchor(OSTROVA_UPDATE_ANCHOR OSTROVA_UPDATE update-test-anchor "update"
  "this build starts updaters signed by a test key in the build tree (@DIR@)")
