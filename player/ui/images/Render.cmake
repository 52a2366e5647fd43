# Draws one picture of the program folder from its SVG source; player/ui/CMakeLists.txt runs it
# at build time:
#   cmake -DSOURCE=<svg> -DOUTPUT=<png|jpg|gif> -DWIDTH=<w> -DHEIGHT=<h> -DWORK=<folder>
#         -DRSVG=<rsvg-convert> -DCONVERT=<ImageMagick convert> [-D<NAME>=<value> ...]
#         [-DLAYOUT=<n>] [-DFRAMES=<n> -DDELAY=<1/100 s>] -P Render.cmake
# Every @NAME@ in the source is filled from the definitions (the colours of a button state);
# LAYOUT fills @REGIONS@ with the plan of that layout (layout/Plans.cmake); FRAMES draws an
# animation whose frame i has @ANGLE@ = i * 360 / FRAMES. rsvg-convert draws each picture at
# its size; ImageMagick turns a JPEG or an animated GIF out of it.
cmake_minimum_required(VERSION 3.25)

get_filename_component(name ${OUTPUT} NAME_WE)
get_filename_component(kind ${OUTPUT} LAST_EXT)
get_filename_component(folder ${OUTPUT} DIRECTORY)
string(MD5 key ${OUTPUT})
set(work ${WORK}/${name}-${key})
file(MAKE_DIRECTORY ${work} ${folder})

# The inner size, for frames drawn half a pixel inside the edge.
math(EXPR INNER_WIDTH "${WIDTH} - 1")
math(EXPR INNER_HEIGHT "${HEIGHT} - 1")
if(DEFINED LAYOUT)
  include(${CMAKE_CURRENT_LIST_DIR}/layout/Plans.cmake)
  corvisto_layout_regions(REGIONS ${LAYOUT})
endif()

function(draw svg png)
  execute_process(COMMAND ${RSVG} --width=${WIDTH} --height=${HEIGHT} --format=png --output=${png} ${svg}
                  RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "rsvg-convert failed on ${svg}: ${why}")
  endif()
endfunction()

function(convert)
  execute_process(COMMAND ${CONVERT} ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "convert failed making ${OUTPUT}: ${why}")
  endif()
endfunction()

if(DEFINED FRAMES)
  set(pictures)
  math(EXPR last "${FRAMES} - 1")
  foreach(i RANGE ${last})
    math(EXPR ANGLE "${i} * 360 / ${FRAMES}")
    configure_file(${SOURCE} ${work}/frame${i}.svg @ONLY)
    draw(${work}/frame${i}.svg ${work}/frame${i}.png)
    list(APPEND pictures ${work}/frame${i}.png)
  endforeach()
  # Transparent pixels stay transparent; each frame replaces the one before.
  convert(-delay ${DELAY} -loop 0 -dispose Background ${pictures} ${work}/${name}${kind})
else()
  configure_file(${SOURCE} ${work}/${name}.svg @ONLY)
  draw(${work}/${name}.svg ${work}/${name}.png)
  if(NOT kind STREQUAL ".png")
    convert(${work}/${name}.png -strip -quality 95 ${work}/${name}${kind})
  endif()
endif()
file(COPY_FILE ${work}/${name}${kind} ${OUTPUT})
