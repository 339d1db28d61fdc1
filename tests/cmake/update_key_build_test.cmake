# The update key override through the real build, run as
#   cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<scratch parent> -P update_key_build_test.cmake
# The project is configured in a scratch folder with each key in turn, and the header that the
# configuration's source includes is built: a bad key must stop the build with the check's
# message naming VELARIND_UPDATE_PUBKEY, a good one must be the key in the header, and every
# change of the key must be checked again.

cmake_policy(VERSION 3.25)
set(scratch "${BINARY_DIR}/update-key-project")
file(REMOVE_RECURSE "${scratch}")
set(key_header "src/update-key/update_key.h")

set(good "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyNkFCClJXU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGpDCg==")
# A key file in which minisign wrote a 14-digit key id.
set(short "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0ZCNUIwOTkzODA3QjQKUldTMEJ6aVpzTFUvQURvNjMzVmowRTBoSFRjeC9samlmRDFiTVlianVQVXhrMTNyUHBRUTM1RGEK")

set(failures "")
# The values that CMake's if() takes for false are overrides like any other.
# key | what the build says ("" for a key that builds)
set(cases
  "garbage|error: VELARIND_UPDATE_PUBKEY cannot be the update key: the public key is not valid base64 text"
  "${good}|"
  "OFF|error: VELARIND_UPDATE_PUBKEY cannot be the update key: the public key is not valid base64 text"
  "${short}|error: VELARIND_UPDATE_PUBKEY cannot be the update key: it is a minisign public key file whose comment line gives the key id as 3FB5B0993807B4"
  "${good}|"
  "0|error: VELARIND_UPDATE_PUBKEY cannot be the update key: the public key is not valid base64 text"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 key)
  list(LENGTH fields field_count)
  set(says "")
  if(field_count GREATER 1)
    list(GET fields 1 says)
  endif()

  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${scratch}" -G Ninja
                          -DCMAKE_BUILD_TYPE=Debug -DVELARIND_BENCH=OFF "-DVELARIND_UPDATE_PUBKEY=${key}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(APPEND failures "configuring with VELARIND_UPDATE_PUBKEY=${key} failed: ${output}")
    break()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${scratch}" --target "${key_header}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(says STREQUAL "")
    if(NOT result EQUAL 0)
      list(APPEND failures "VELARIND_UPDATE_PUBKEY=${key} did not build: ${output}")
    else()
      file(READ "${scratch}/${key_header}" header)
      string(FIND "${header}" "#define VELARIND_UPDATE_PUBKEY_TEXT \"${key}\"" at)
      if(at EQUAL -1)
        list(APPEND failures "VELARIND_UPDATE_PUBKEY=${key} built, but the configuration is given: ${header}")
      endif()
    endif()
  else()
    string(FIND "${output}" "${says}" found)
    if(result EQUAL 0 OR found EQUAL -1)
      list(APPEND failures "VELARIND_UPDATE_PUBKEY=${key} did not stop the build with \"${says}\": ${result}: ${output}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${scratch}")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "update key in the build:\n  ${text}")
endif()
