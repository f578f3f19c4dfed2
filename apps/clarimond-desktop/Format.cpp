#include "Format.h"

#include <QLocale>

#include "app/LocalizationServices.h"

namespace clarimond::desktop {

QString humanBytes(int64_t bytes) {
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString localizedText(const std::string& key) {
    return QString::fromStdString(app::localized(key));
}

}  // namespace clarimond::desktop
