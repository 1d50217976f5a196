# Copies the page assets into the output folder: run with -DSOURCE_DIR=... -DOUTPUT_DIR=...
# The page template must exist; the uploader script is copied once it exists.
set(template ${SOURCE_DIR}/html_templates/page.html)
set(uploader ${SOURCE_DIR}/static/uploader.js)

if(NOT EXISTS ${template})
  message(FATAL_ERROR "Page template missing: ${template}")
endif()
file(MAKE_DIRECTORY ${OUTPUT_DIR}/html_templates ${OUTPUT_DIR}/static)
file(COPY_FILE ${template} ${OUTPUT_DIR}/html_templates/page.html ONLY_IF_DIFFERENT)
if(EXISTS ${uploader})
  file(COPY_FILE ${uploader} ${OUTPUT_DIR}/static/uploader.js ONLY_IF_DIFFERENT)
endif()
