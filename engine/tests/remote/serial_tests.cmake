# Read by ctest after the discovered tests exist (remote_client_tests).
list(FIND remote_client_tests WsClientTest.ThroughTheStoredProxy at)
if(at GREATER -1)
  set_tests_properties(WsClientTest.ThroughTheStoredProxy PROPERTIES RUN_SERIAL TRUE)
endif()
