# kelmor_cache_folder(<variable> <environment variable> <folder> <description>): a cache variable
# naming a folder outside the tree that scripts/setup fills: the environment variable's value, else
# ${XDG_CACHE_HOME:-$HOME/.cache}/kelmor/<folder>.
include_guard(GLOBAL)

function(kelmor_cache_folder variable environment folder description)
  if(DEFINED ENV{${environment}})
    set(default $ENV{${environment}})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(default $ENV{XDG_CACHE_HOME}/kelmor/${folder})
  else()
    set(default $ENV{HOME}/.cache/kelmor/${folder})
  endif()
  set(${variable} "${default}" CACHE PATH "${description}")
endfunction()
