# Writes the manual page of one program from what its --help prints, gzipped as Debian installs them.
#   cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DVERSION=x.y.z -DPACKAGE=name -DSEE_ALSO=a;b
#         -DOUTPUT=name.1.gz -P manpage.cmake
foreach(var PROGRAM NAME SUMMARY VERSION PACKAGE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manpage.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${PROGRAM} --help
  OUTPUT_VARIABLE help ERROR_VARIABLE help_err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${NAME} --help failed (${rc}): ${help_err}")
endif()

# Text for roff: a backslash is \e, a minus is \- (so options copy as typed), a line that starts with
# a dot or an apostrophe is not a request.
function(roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Qt's usage line names the program by the path it was started with: the page names the command.
string(REPLACE "${PROGRAM}" "${NAME}" help "${help}")
string(REGEX REPLACE "\n+$" "" help "${help}")
roff_text(body "${help}")
roff_text(summary "${SUMMARY}")
roff_text(name "${NAME}")
string(TOUPPER "${NAME}" title)
roff_text(title "${title}")

set(page ".\\\" Made by the build from \"${NAME} --help\"; edit the program's help, not this page.\n")
string(APPEND page ".TH ${title} 1 \"\" \"${PACKAGE} ${VERSION}\" \"${PACKAGE}\"\n")
string(APPEND page ".SH NAME\n${name} \\- ${summary}\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${body}\n.fi\n")
if(DEFINED SEE_ALSO AND NOT SEE_ALSO STREQUAL "")
  set(refs "")
  foreach(ref ${SEE_ALSO})
    roff_text(r "${ref}")
    if(refs STREQUAL "")
      set(refs ".BR ${r} (1)")
    else()
      string(APPEND refs ",\n.BR ${r} (1)")
    endif()
  endforeach()
  string(APPEND page ".SH SEE ALSO\n${refs}\n")
endif()
if(DEFINED DOC AND NOT DOC STREQUAL "")
  roff_text(doc "${DOC}")
  string(APPEND page ".PP\n${doc}\n")
endif()

string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE "${plain}" "${page}")
# gzip -n: no name or time stamp inside, so the same page gives the same file.
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${plain}")
endif()
