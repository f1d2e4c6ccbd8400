#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Decodes canonical Base64 (the standard alphabet, no blanks or line breaks, a length that is a
// multiple of 4, "=" only as the padding of the last group) into out, whose memory is reused when
// it is large enough. Returns false, with out unspecified, for any other text: a caller that takes
// other forms as well (line breaks, text after padding) decodes those its own way. Any thread may
// call it.
bool Base64DecodeCanonical(QByteArrayView text, QByteArray &out);
