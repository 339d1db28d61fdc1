# The configure-time check of the update public key (cmake/UpdateKey.cmake), run as
#   cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<scratch folder> -P update_key_test.cmake
# A good key must pass and a bad one must be refused with the rule it breaks; then the whole
# project, configured with a bad override, must stop with that refusal before anything else.

cmake_policy(VERSION 3.25)
include("${SOURCE_DIR}/cmake/UpdateKey.cmake")

# A key file made by `minisign -G`, and variants of it that break one rule each; every variant
# but the first is still 152 characters, so that the rule named is the one that is broken.
set(good "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyNkFCClJXU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGpDCg==")
string(SUBSTRING "${good}" 0 40 head)
string(SUBSTRING "${good}" 41 -1 tail)
string(SUBSTRING "${good}" 0 149 all_but_last_three)

# name | key | what the refusal says ("" for a key that passes)
set(cases
  "minisign key file|${good}|"
  "minisign key file with a 16-digit key id|dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjRCMkExRjkwRkRCQUU2QwpSV1JzcnRzUCthR3lKSENpbytOMi9MKzliWC9UTnBCYXc5Z2dDNVpYa1kweXQ2NmRBeFFBUGhPdQo=|"
  "not 152 characters|garbage|has 7 characters, not the 152"
  "a line feed after the key|${good}\n|has 153 characters"
  "outside the alphabet|${head}!${tail}|outside the base64 alphabet"
  "padding inside|${head}=${tail}|padding before its end"
  "three padding characters|${all_but_last_three}===|padding before its end"
  "bits after the last byte|${all_but_last_three}h==|bits that belong to no byte"
  "bytes that are no text|goOEhYaHiImKi4yNjo+QkZKTlJWWl5iZmpucnZ6foKGio6SlpqeoqaqrrK2ur7CxsrO0tba3uLm6u7y9vr/AwcLDxMXGx8jJysvMzc7P0NHS09TV1tfY2drb3N3e3+Dh4uPk5ebn6Onq6+zt7u/w8fLz|bytes other than text"
  "no line feed after the key line|dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyNkFCeApSV1NySm5JcFh0TjJDTDFteGtpbXl6VUd5K0xOY2tNTWdkVGpUdUkzNTdoMTBMdzNKTUdxUUhqQw==|two lines of text"
  "three lines|dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyNkFCClJXU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGpDCgo=|two lines of text"
  "one line|dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyNkFCIFJXU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGpDCg==|two lines of text"
  "trusted, not untrusted comment|dHJ1c3RlZCBjb21tZW50OiBtaW5pc2lnbiBwdWJsaWMga2V5IDg3NkQzNUUyOTcyMjZBQnh4ClJXU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGpDCg==|does not begin with \"untrusted comment: \""
  "key line not base64|dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyNkFCClJXU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGoqCg==|key line is not standard base64"
  "key line of 41 bytes|dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyNkFCClJXU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGc9Cg==|holds 41 bytes, not the 42"
  "key line of 43 bytes|dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyClJXU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGpDQUE9PQo=|holds 43 bytes, not the 42"
  "ED, not Ed|dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODc2RDM1RTI5NzIyNkFCClJVU3JKbklwWHROMkNMMW14a2lteXpVR3krTE5ja01NZ2RUalR1STM1N2gxMEx3M0pNR3FRSGpDCg==|does not begin with \"Ed\""
)

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 key)
  list(LENGTH fields field_count)
  set(says "")
  if(field_count GREATER 2)
    list(GET fields 2 says)
  endif()
  velarind_update_key_problem("${key}" problem)
  if(says STREQUAL "")
    if(NOT problem STREQUAL "")
      list(APPEND failures "${name}: refused, but it is a good key: ${problem}")
    endif()
  elseif(problem STREQUAL "")
    list(APPEND failures "${name}: accepted")
  else()
    string(FIND "${problem}" "${says}" found)
    if(found EQUAL -1)
      list(APPEND failures "${name}: refused without \"${says}\": ${problem}")
    endif()
  endif()
endforeach()

# The whole project: an override is checked before anything else, whatever its value.
foreach(override IN ITEMS garbage 0 OFF)
  set(scratch "${BINARY_DIR}/update-key-project-${override}")
  file(REMOVE_RECURSE "${scratch}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${scratch}"
                          "-DVELARIND_UPDATE_PUBKEY=${override}"
                  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
  # CMake wraps its messages at word boundaries: compare with the spaces put back.
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  string(FIND "${output}" "VELARIND_UPDATE_PUBKEY is not a minisign public key" named)
  if(result EQUAL 0 OR named EQUAL -1)
    list(APPEND failures "the project configured with VELARIND_UPDATE_PUBKEY=${override}: ${result}: ${output}")
  endif()
  file(REMOVE_RECURSE "${scratch}")
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "update key check:\n  ${text}")
endif()
