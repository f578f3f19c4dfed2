#include "Format.h"

#include <QLocale>

namespace clarimond::desktop {

QString humanBytes(int64_t bytes) {
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

}  // namespace clarimond::desktop
