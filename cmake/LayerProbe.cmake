# One layer's dependency probe, run by CTest (see TactoryKit/LayerProbes.cmake):
#
#   cmake -DCOMPILER=c++ -DLAYER=snapshot -DSOURCES=dir|... -DTREE=dir -DINCLUDES=dir|dir|...
#         -DALLOWED=Header.h|... -DFORBIDDEN=Header.h|... -DWORK=dir -P LayerProbe.cmake
#
# Compiles, with exactly the include path the layer's own sources get, one file per header: each
# ALLOWED header must compile, so that the probe cannot pass because nothing compiles at all, and
# each FORBIDDEN header (a header of a layer the layer must not reach) must fail because it is not
# found. A forbidden header must not sit below any folder of the include path that lies in the
# source TREE either, where `#include "folder/Header.h"` would find it, and the layer's SOURCES
# include by bare file name only, so that no `#include "../folder/Header.h"` walks around the
# include path. Anything else fails the test, with the compiler's words.

cmake_policy(VERSION 3.20)

foreach(variable COMPILER LAYER SOURCES TREE INCLUDES ALLOWED FORBIDDEN WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "LayerProbe.cmake needs -D${variable}=...")
  endif()
endforeach()

string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" allowed "${ALLOWED}")
string(REPLACE "|" ";" forbidden "${FORBIDDEN}")
set(include_flags "")
foreach(directory IN LISTS includes)
  list(APPEND include_flags "-I${directory}")
endforeach()
file(MAKE_DIRECTORY "${WORK}")

# Compiles `#include "<header>"` alone; sets <result>, <output> in the caller.
function(compile_include header result output)
  string(MAKE_C_IDENTIFIER "${header}" name)
  set(source "${WORK}/${name}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only ${include_flags} "${source}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(header IN LISTS allowed)
  compile_include("${header}" code out)
  if(NOT code EQUAL 0)
    string(APPEND failures "${LAYER} must see ${header}, which does not compile:\n${out}\n")
  endif()
endforeach()
foreach(header IN LISTS forbidden)
  compile_include("${header}" code out)
  string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" pattern "${header}")
  if(code EQUAL 0)
    string(APPEND failures "${LAYER} reaches ${header}, a header below the seam or across the layers: "
                           "its include path must not hold that folder.\n")
  elseif(NOT out MATCHES "${pattern}: No such file or directory|'${pattern}' file not found")
    string(APPEND failures "${LAYER}'s probe of ${header} failed for another reason than a missing "
                           "header:\n${out}\n")
  endif()
endforeach()

foreach(directory IN LISTS includes)
  cmake_path(IS_PREFIX TREE "${directory}" NORMALIZE inTree)
  if(NOT inTree)
    continue()
  endif()
  file(GLOB_RECURSE below RELATIVE "${directory}" "${directory}/*/*.h")
  foreach(path IN LISTS below)
    get_filename_component(header "${path}" NAME)
    if(header IN_LIST forbidden)
      string(APPEND failures "${LAYER} reaches ${header} as \"${path}\" from its include folder ${directory}.\n")
    endif()
  endforeach()
endforeach()

foreach(folder IN LISTS sources)
  file(GLOB files "${folder}/*.h" "${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
    foreach(line IN LISTS lines)
      string(APPEND failures "${file} includes by path, around the include path: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH allowed allowedCount)
list(LENGTH forbidden forbiddenCount)
message(STATUS "${LAYER}: ${allowedCount} allowed headers compile, ${forbiddenCount} forbidden ones are not found")
