# Read by ctest before it runs anything: the environment of every test.
# The library's time server points at a closed loopback port, so no test ever
# asks a time server outside the machine or waits for one; tests that need
# network time start their own responder and point the variable at it.
set(ENV{OSTROVA_TIME_SERVER} "127.0.0.1:9")
