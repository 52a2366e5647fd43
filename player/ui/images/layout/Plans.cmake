# The plans of the layouts 1 to 20 as the layout pictures draw them: the camera control dialog
# shows the same plans, here brought to 40 x 28 pixels. Each region is
# "x y width height camera digit-scale [digit-x digit-y]"; the camera's number is centred in
# its region unless a place is given. Layouts 16 to 20 show one camera over the whole picture.
set(corvisto_plan_1 "4 2 32 24 1 2")
set(corvisto_plan_2 "2 5 17 18 1 2;21 5 17 18 2 2")
set(corvisto_plan_3 "2 5 17 18 2 2;21 5 17 18 1 2")
set(corvisto_plan_4 "2 5 26 18 2 2;29 5 9 9 1 1")
set(corvisto_plan_5 "2 5 26 18 1 2;29 5 9 9 2 1")
set(corvisto_plan_6 "2 5 9 9 1 1;12 5 26 18 2 2")
set(corvisto_plan_7 "2 5 9 9 2 1;12 5 26 18 1 2")
# The inset lies in the lower right corner of the large region, whose number moves left of it.
set(corvisto_plan_8 "4 2 32 24 1 2 10 7;25 15 10 10 2 1")
set(corvisto_plan_9 "4 2 32 24 2 2 10 7;25 15 10 10 1 1")
# Two small regions stacked on the left of a large square one.
set(corvisto_plan_10 "2 2 11 11 1 1;2 15 11 11 2 1;14 2 24 24 3 2")
set(corvisto_plan_11 "2 2 11 11 1 1;2 15 11 11 3 1;14 2 24 24 2 2")
set(corvisto_plan_12 "2 2 11 11 2 1;2 15 11 11 1 1;14 2 24 24 3 2")
set(corvisto_plan_13 "2 2 11 11 2 1;2 15 11 11 3 1;14 2 24 24 1 2")
set(corvisto_plan_14 "2 2 11 11 3 1;2 15 11 11 1 1;14 2 24 24 2 2")
set(corvisto_plan_15 "2 2 11 11 3 1;2 15 11 11 2 1;14 2 24 24 1 2")
set(corvisto_plan_16 "4 2 32 24 1 2")
set(corvisto_plan_17 "4 2 32 24 2 2")
set(corvisto_plan_18 "4 2 32 24 1 2")
set(corvisto_plan_19 "4 2 32 24 2 2")
set(corvisto_plan_20 "4 2 32 24 3 2")

set(corvisto_camera_colour_1 "#3d6fa8")
set(corvisto_camera_colour_2 "#4b8a5a")
set(corvisto_camera_colour_3 "#a07840")

# Sets `out` to the SVG elements of the regions of `layout`, each on a dark rim that parts it
# from a region it lies on.
function(corvisto_layout_regions out layout)
  if(NOT DEFINED corvisto_plan_${layout})
    message(FATAL_ERROR "no plan for layout ${layout}")
  endif()
  set(svg "")
  foreach(region IN LISTS corvisto_plan_${layout})
    string(REPLACE " " ";" v "${region}")
    list(GET v 0 x)
    list(GET v 1 y)
    list(GET v 2 w)
    list(GET v 3 h)
    list(GET v 4 camera)
    list(GET v 5 scale)
    list(LENGTH v fields)
    if(fields EQUAL 8)
      list(GET v 6 dx)
      list(GET v 7 dy)
    else()
      math(EXPR dx "${x} + (${w} - 5 * ${scale}) / 2")
      math(EXPR dy "${y} + (${h} - 7 * ${scale}) / 2")
    endif()
    math(EXPR rx "${x} - 1")
    math(EXPR ry "${y} - 1")
    math(EXPR rw "${w} + 2")
    math(EXPR rh "${h} + 2")
    string(APPEND svg
      "  <rect x=\"${rx}\" y=\"${ry}\" width=\"${rw}\" height=\"${rh}\" fill=\"#1b1b1b\"/>\n"
      "  <rect x=\"${x}\" y=\"${y}\" width=\"${w}\" height=\"${h}\" fill=\"${corvisto_camera_colour_${camera}}\"/>\n"
      "  <use xlink:href=\"#digit${camera}\" fill=\"#f4f4f4\" transform=\"translate(${dx} ${dy}) scale(${scale})\"/>\n")
  endforeach()
  set(${out} "${svg}" PARENT_SCOPE)
endfunction()
