# Copies the page assets into the output folder: run with -DSOURCE_DIR=... -DOUTPUT_DIR=...
# The page template must exist; each page script is copied once it exists.
set(template ${SOURCE_DIR}/html_templates/page.html)
set(scripts uploader.js listing.js)

if(NOT EXISTS ${template})
  message(FATAL_ERROR "Page template missing: ${template}")
endif()
file(MAKE_DIRECTORY ${OUTPUT_DIR}/html_templates ${OUTPUT_DIR}/static)
file(COPY_FILE ${template} ${OUTPUT_DIR}/html_templates/page.html ONLY_IF_DIFFERENT)
foreach(script IN LISTS scripts)
  if(EXISTS ${SOURCE_DIR}/static/${script})
    file(COPY_FILE ${SOURCE_DIR}/static/${script} ${OUTPUT_DIR}/static/${script} ONLY_IF_DIFFERENT)
  endif()
endforeach()
