# Version blocks: the product name, description and four-part version of an executable or shared
# library, embedded in the ELF section ".qor_version" where platform/version's reader finds them.
#
# qor_embed_version(<target>
#     PRODUCT_NAME <text> FILE_DESCRIPTION <text> VERSION <a.b.c.d>
#     [PRODUCT_VERSION <a.b.c.d>]            (default: VERSION)
#     [COMPANY_NAME <text>] [INTERNAL_NAME <text>] [ORIGINAL_FILENAME <text>]
#     [LEGAL_COPYRIGHT <text>] [LEGAL_TRADEMARKS <text>] [COMMENTS <text>]
#     [TRANSLATION <language> <code page>])  (default: 0x0419 0x04E3)
#
# Versions may have fewer than four parts; the missing ones are 0. Texts are stored as UTF-8.
#
# Layout of the block (little-endian):
#   0  "QORVERS1"
#   8  uint32 size of the whole block in bytes
#   12 uint32 number of string tables
#   16 13 x uint32 fixed info: signature 0xFEEF04BD, structure version 0x00010000,
#      file version MS/LS, product version MS/LS, flags mask, flags, OS, type (1 executable,
#      2 library), subtype, date MS/LS
#   68 string tables, each: uint16 language, uint16 code page, uint16 number of strings,
#      uint16 0, then per string its name and its value, each ending with a NUL byte

set(_QOR_VERSION_STRING_KEYWORDS
    COMPANY_NAME CompanyName
    FILE_DESCRIPTION FileDescription
    FILE_VERSION FileVersion
    INTERNAL_NAME InternalName
    LEGAL_COPYRIGHT LegalCopyright
    LEGAL_TRADEMARKS LegalTrademarks
    ORIGINAL_FILENAME OriginalFilename
    PRODUCT_NAME ProductName
    PRODUCT_VERSION ProductVersion
    COMMENTS Comments)

# Appends the C initialiser bytes of an unsigned integer of `width` bytes to <bytes_var>.
function(_qor_version_append_int bytes_var value width)
    set(bytes "${${bytes_var}}")
    math(EXPR last "${width} - 1")
    foreach(i RANGE ${last})
        math(EXPR byte "(${value} >> (8 * ${i})) & 255" OUTPUT_FORMAT HEXADECIMAL)
        string(APPEND bytes "${byte},")
    endforeach()
    set(${bytes_var} "${bytes}" PARENT_SCOPE)
endfunction()

# Appends the UTF-8 bytes of `text`, and a NUL byte after them unless NO_NUL is given.
function(_qor_version_append_text bytes_var text)
    string(HEX "${text}" hex)
    string(REGEX REPLACE "(..)" "0x\\1," hex "${hex}")
    if(NOT ARGV2 STREQUAL "NO_NUL")
        string(APPEND hex "0x00,")
    endif()
    set(${bytes_var} "${${bytes_var}}${hex}" PARENT_SCOPE)
endfunction()

# Splits "a.b.c.d" into the two 32-bit words <prefix>_MS and <prefix>_LS.
function(_qor_version_words prefix version)
    if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
        message(FATAL_ERROR "qor_embed_version: '${version}' is not a version of up to four numbers")
    endif()
    string(REPLACE "." ";" parts "${version}")
    list(LENGTH parts count)
    while(count LESS 4)
        list(APPEND parts 0)
        math(EXPR count "${count} + 1")
    endwhile()
    foreach(part IN LISTS parts)
        if(part GREATER 65535)
            message(FATAL_ERROR "qor_embed_version: '${version}' has a part above 65535")
        endif()
    endforeach()
    list(GET parts 0 a)
    list(GET parts 1 b)
    list(GET parts 2 c)
    list(GET parts 3 d)
    math(EXPR ms "(${a} << 16) | ${b}")
    math(EXPR ls "(${c} << 16) | ${d}")
    set(${prefix}_MS ${ms} PARENT_SCOPE)
    set(${prefix}_LS ${ls} PARENT_SCOPE)
endfunction()

function(qor_embed_version target)
    set(one_value PRODUCT_NAME FILE_DESCRIPTION VERSION PRODUCT_VERSION COMPANY_NAME INTERNAL_NAME
        ORIGINAL_FILENAME LEGAL_COPYRIGHT LEGAL_TRADEMARKS COMMENTS)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "${one_value}" "TRANSLATION")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "qor_embed_version: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    foreach(required PRODUCT_NAME FILE_DESCRIPTION VERSION)
        if(NOT DEFINED ARG_${required})
            message(FATAL_ERROR "qor_embed_version: ${required} is required")
        endif()
    endforeach()
    if(NOT DEFINED ARG_PRODUCT_VERSION)
        set(ARG_PRODUCT_VERSION "${ARG_VERSION}")
    endif()
    set(ARG_FILE_VERSION "${ARG_VERSION}")
    if(NOT DEFINED ARG_TRANSLATION)
        set(ARG_TRANSLATION 0x0419 0x04E3)
    endif()
    list(LENGTH ARG_TRANSLATION translation_length)
    if(NOT translation_length EQUAL 2)
        message(FATAL_ERROR "qor_embed_version: TRANSLATION takes a language and a code page")
    endif()
    list(GET ARG_TRANSLATION 0 language)
    list(GET ARG_TRANSLATION 1 code_page)

    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(file_type 1)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        set(file_type 2)
    else()
        message(FATAL_ERROR "qor_embed_version: ${target} is neither an executable nor a shared library")
    endif()
    _qor_version_words(FILE "${ARG_FILE_VERSION}")
    _qor_version_words(PRODUCT "${ARG_PRODUCT_VERSION}")

    set(strings "")
    set(string_count 0)
    set(keywords ${_QOR_VERSION_STRING_KEYWORDS})
    while(keywords)
        list(POP_FRONT keywords keyword name)
        if(DEFINED ARG_${keyword})
            _qor_version_append_text(strings "${name}")
            _qor_version_append_text(strings "${ARG_${keyword}}")
            math(EXPR string_count "${string_count} + 1")
        endif()
    endwhile()
    set(table "")
    _qor_version_append_int(table ${language} 2)
    _qor_version_append_int(table ${code_page} 2)
    _qor_version_append_int(table ${string_count} 2)
    _qor_version_append_int(table 0 2)
    string(APPEND table "${strings}")

    set(fixed "")
    foreach(word 0xFEEF04BD 0x00010000 ${FILE_MS} ${FILE_LS} ${PRODUCT_MS} ${PRODUCT_LS}
                 0x3F 0 0 ${file_type} 0 0 0)
        _qor_version_append_int(fixed ${word} 4)
    endforeach()

    string(REGEX MATCHALL "," commas "${table}")
    list(LENGTH commas table_size)
    math(EXPR block_size "68 + ${table_size}")
    set(bytes "")
    _qor_version_append_text(bytes "QORVERS1" NO_NUL)
    _qor_version_append_int(bytes ${block_size} 4)
    _qor_version_append_int(bytes 1 4)
    string(APPEND bytes "${fixed}${table}")
    string(REPLACE "," ", " bytes "${bytes}")

    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_qor_version.c")
    file(CONFIGURE OUTPUT "${source}" CONTENT
"/* The version block of ${target}, generated by qor_embed_version. */
__attribute__((section(\".qor_version\"), used, retain))
static const unsigned char qor_version_block[] = {@bytes@};
" @ONLY)
    target_sources(${target} PRIVATE "${source}")
endfunction()
