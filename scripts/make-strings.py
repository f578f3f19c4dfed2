#!/usr/bin/env python3
# Writes the string tables of the bundle (resources/<code>.lproj/Localizable.strings) from the
# table below. Keys are the program's texts, exactly as the program uses them; each row gives
# the text a person reads in English, Japanese, French, Spanish, German, Traditional Chinese,
# Italian, Korean, Dutch, Polish and Russian. None leaves a language to the English text.
# Run after editing.
import os

RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
LANGS = ["en", "ja", "fr", "es", "de", "zh-Hant", "it", "ko", "nl", "pl", "ru"]

# Addresses behind the menu links: neutral placeholders until a brand fills them in.
LINKS = {
    "support_link": "https://www.example.com/support",
    "home_link": "https://www.example.com/",
    "product_link": "https://www.example.com/product",
    "help_link": "https://www.example.com/help",
    "feedback_link": "https://www.example.com/feedback",
    "facebook_link": "https://www.example.com/social",
    "install_link": "https://www.example.com/welcome",
}

T = [
    # The Trash watcher's notification.
    ("New App move to Trash", ["An application was moved to the Trash", "アプリケーションがゴミ箱に移動されました", "Une application a été placée dans la corbeille", "Se movió una aplicación a la papelera", "Ein Programm wurde in den Papierkorb gelegt", "有應用程式被移到垃圾桶", "Un'applicazione è stata spostata nel cestino", "응용 프로그램이 휴지통으로 이동되었습니다", "Er is een programma naar de prullenbak verplaatst", "Aplikację przeniesiono do kosza", "Приложение перемещено в корзину"]),
    ("Open our app to clean association file", ["Open Clarimond to clean the files it left behind", "Clarimond を開いて残されたファイルを削除します", "Ouvrez Clarimond pour nettoyer les fichiers qu'elle a laissés", "Abra Clarimond para limpiar los archivos que dejó", "Öffnen Sie Clarimond, um die zurückgelassenen Dateien zu entfernen", "開啟 Clarimond 以清除其殘留的檔案", "Apri Clarimond per pulire i file che ha lasciato", "Clarimond를 열어 남은 파일을 정리하세요", "Open Clarimond om de achtergelaten bestanden op te ruimen", "Otwórz Clarimond, aby usunąć pozostawione pliki", "Откройте Clarimond, чтобы удалить оставшиеся файлы"]),
    ("Clean", ["Clean", "クリーン", "Nettoyer", "Limpiar", "Bereinigen", "清除", "Pulisci", "정리", "Opruimen", "Wyczyść", "Очистить"]),
    ("Cancel", ["Cancel", "キャンセル", "Annuler", "Cancelar", "Abbrechen", "取消", "Annulla", "취소", "Annuleren", "Anuluj", "Отмена"]),
    # The command line's watcher and language commands.
    ("Watching %@ for applications moved to the Trash (Ctrl-C stops).", ["Watching %@ for applications moved to the Trash (Ctrl-C stops).", "%@ を監視してゴミ箱に移動されたアプリケーションを検出しています (Ctrl-C で終了)。", "Surveillance de %@ : applications placées dans la corbeille (Ctrl-C pour arrêter).", "Vigilando %@ en busca de aplicaciones movidas a la papelera (Ctrl-C para detener).", "%@ wird auf Programme im Papierkorb überwacht (Strg-C beendet).", "正在監視 %@ 中被移到垃圾桶的應用程式（按 Ctrl-C 停止）。", "Controllo di %@ per applicazioni spostate nel cestino (Ctrl-C per fermare).", "휴지통으로 이동된 응용 프로그램을 찾기 위해 %@을(를) 감시하는 중입니다 (Ctrl-C로 중지).", "%@ wordt gevolgd op programma's in de prullenbak (Ctrl-C stopt).", "Obserwowanie %@ pod kątem aplikacji przeniesionych do kosza (Ctrl-C kończy).", "Наблюдение за %@: приложения, перемещённые в корзину (Ctrl-C — остановить)."]),
    ("Left the Trash: %@", ["Left the Trash: %@", "ゴミ箱から出ました: %@", "Sorti de la corbeille : %@", "Salió de la papelera: %@", "Nicht mehr im Papierkorb: %@", "已離開垃圾桶：%@", "Uscito dal cestino: %@", "휴지통에서 나감: %@", "Uit de prullenbak: %@", "Opuścił kosz: %@", "Покинуло корзину: %@"]),
    ("Leftovers of %@:", ["Leftovers of %@:", "%@ の残存ファイル:", "Restes de %@ :", "Restos de %@:", "Reste von %@:", "%@ 的殘留檔案：", "Residui di %@:", "%@의 남은 파일:", "Restanten van %@:", "Pozostałości %@:", "Остатки %@:"]),
    ("No leftovers known for %@.", ["No leftovers known for %@.", "%@ の残存ファイルは見つかりません。", "Aucun reste connu pour %@.", "No se conocen restos de %@.", "Keine Reste von %@ bekannt.", "沒有已知的 %@ 殘留檔案。", "Nessun residuo noto per %@.", "%@의 알려진 남은 파일이 없습니다.", "Geen restanten van %@ bekend.", "Brak znanych pozostałości %@.", "Остатки %@ не найдены."]),
    ("Desktop notifications are unavailable (%@); events are shown here only.", ["Desktop notifications are unavailable (%@); events are shown here only.", "デスクトップ通知は使用できません (%@)。イベントはここにのみ表示されます。", "Notifications du bureau indisponibles (%@) ; les événements ne s'affichent qu'ici.", "Las notificaciones del escritorio no están disponibles (%@); los eventos solo se muestran aquí.", "Desktop-Benachrichtigungen sind nicht verfügbar (%@); Ereignisse erscheinen nur hier.", "桌面通知無法使用（%@）；事件只會顯示在這裡。", "Notifiche del desktop non disponibili (%@); gli eventi sono mostrati solo qui.", "데스크톱 알림을 사용할 수 없습니다 (%@). 이벤트는 여기에만 표시됩니다.", "Bureaubladmeldingen zijn niet beschikbaar (%@); gebeurtenissen staan alleen hier.", "Powiadomienia pulpitu są niedostępne (%@); zdarzenia są pokazywane tylko tutaj.", "Уведомления рабочего стола недоступны (%@); события показываются только здесь."]),
    ("Language: %@ (%@)", ["Language: %@ (%@)", "言語: %@ (%@)", "Langue : %@ (%@)", "Idioma: %@ (%@)", "Sprache: %@ (%@)", "語言：%@（%@）", "Lingua: %@ (%@)", "언어: %@ (%@)", "Taal: %@ (%@)", "Język: %@ (%@)", "Язык: %@ (%@)"]),
    ("chosen with `clarimond language`", ["chosen with `clarimond language`", "`clarimond language` で選択", "choisie avec `clarimond language`", "elegido con `clarimond language`", "gewählt mit `clarimond language`", "以 `clarimond language` 選擇", "scelta con `clarimond language`", "`clarimond language`로 선택됨", "gekozen met `clarimond language`", "wybrany przez `clarimond language`", "выбран командой `clarimond language`"]),
    ("from the system's preferred languages", ["from the system's preferred languages", "システムの優先言語から", "d'après les langues préférées du système", "según los idiomas preferidos del sistema", "aus den bevorzugten Sprachen des Systems", "依據系統的偏好語言", "dalle lingue preferite del sistema", "시스템 선호 언어에서", "volgens de voorkeurstalen van het systeem", "z preferowanych języków systemu", "по предпочитаемым языкам системы"]),
    ("from --lang", ["from --lang", "--lang から", "d'après --lang", "según --lang", "aus --lang", "依據 --lang", "da --lang", "--lang에서", "volgens --lang", "z --lang", "из --lang"]),
    ("Languages:", ["Languages:", "言語:", "Langues :", "Idiomas:", "Sprachen:", "語言：", "Lingue:", "언어:", "Talen:", "Języki:", "Языки:"]),
    ("The language now follows the system's preferred languages.", ["The language now follows the system's preferred languages.", "言語はシステムの優先言語に従います。", "La langue suit désormais les langues préférées du système.", "El idioma sigue ahora los idiomas preferidos del sistema.", "Die Sprache folgt jetzt den bevorzugten Sprachen des Systems.", "語言現在依照系統的偏好語言。", "La lingua ora segue le lingue preferite del sistema.", "이제 언어는 시스템 선호 언어를 따릅니다.", "De taal volgt nu de voorkeurstalen van het systeem.", "Język jest teraz zgodny z preferowanymi językami systemu.", "Теперь язык следует предпочитаемым языкам системы."]),
    # Catalog titles.
    ("Status", ["Status", "ステータス", "État", "Estado", "Status", "狀態", "Stato", "상태", "Status", "Stan", "Состояние"]),
    ("Memory", ["Memory", "メモリ", "Mémoire", "Memoria", "Speicher", "記憶體", "Memoria", "메모리", "Geheugen", "Pamięć", "Память"]),
    ("Disk", ["Disk", "ディスク", "Disque", "Disco", "Festplatte", "磁碟", "Disco", "디스크", "Schijf", "Dysk", "Диск"]),
    ("Battery", ["Battery", "バッテリー", "Batterie", "Batería", "Batterie", "電池", "Batteria", "배터리", "Batterij", "Bateria", "Аккумулятор"]),
    ("Cleaner", ["Cleaner", "クリーナー", "Nettoyage", "Limpieza", "Bereinigung", "清理", "Pulizia", "클리너", "Opschonen", "Czyszczenie", "Очистка"]),
    ("System Junk", ["System Junk", "システムジャンク", "Fichiers inutiles du système", "Basura del sistema", "Systemmüll", "系統垃圾", "File inutili di sistema", "시스템 정크", "Systeemrommel", "Śmieci systemowe", "Системный мусор"]),
    ("User Cache Files", ["User Cache Files", "ユーザキャッシュファイル", "Fichiers de cache utilisateur", "Archivos de caché del usuario", "Benutzer-Cachedateien", "使用者快取檔案", "File di cache utente", "사용자 캐시 파일", "Cachebestanden van gebruiker", "Pliki pamięci podręcznej użytkownika", "Файлы кэша пользователя"]),
    ("User Log Files", ["User Log Files", "ユーザログファイル", "Fichiers journaux utilisateur", "Archivos de registro del usuario", "Benutzer-Protokolldateien", "使用者記錄檔", "File di log utente", "사용자 로그 파일", "Logbestanden van gebruiker", "Pliki dziennika użytkownika", "Журналы пользователя"]),
    ("System Log Files", ["System Log Files", "システムログファイル", "Fichiers journaux du système", "Archivos de registro del sistema", "System-Protokolldateien", "系統記錄檔", "File di log di sistema", "시스템 로그 파일", "Logbestanden van systeem", "Pliki dziennika systemu", "Системные журналы"]),
    ("Crash Reports", ["Crash Reports", "クラッシュレポート", "Rapports de plantage", "Informes de fallos", "Absturzberichte", "當機報告", "Rapporti di arresto", "충돌 보고서", "Crashrapporten", "Raporty awarii", "Отчёты о сбоях"]),
    ("Thumbnails", ["Thumbnails", "サムネール", "Vignettes", "Miniaturas", "Vorschaubilder", "縮圖", "Miniature", "미리보기 이미지", "Miniaturen", "Miniatury", "Миниатюры"]),
    ("Package Caches", ["Package Caches", "パッケージキャッシュ", "Caches de paquets", "Cachés de paquetes", "Paket-Caches", "套件快取", "Cache dei pacchetti", "패키지 캐시", "Pakketcaches", "Pamięć podręczna pakietów", "Кэши пакетов"]),
    ("Broken Downloads", ["Broken Downloads", "不完全なダウンロード", "Téléchargements interrompus", "Descargas incompletas", "Abgebrochene Downloads", "未完成的下載", "Download interrotti", "손상된 다운로드", "Afgebroken downloads", "Przerwane pobierania", "Незавершённые загрузки"]),
    ("Language Files", ["Language Files", "言語ファイル", "Fichiers de langue", "Archivos de idioma", "Sprachdateien", "語言檔案", "File di lingua", "언어 파일", "Taalbestanden", "Pliki językowe", "Языковые файлы"]),
    ("Xcode Junk", ["Xcode Junk", "Xcode ジャンク", "Fichiers inutiles d'Xcode", "Basura de Xcode", "Xcode-Müll", "Xcode 垃圾", "File inutili di Xcode", "Xcode 정크", "Xcode-rommel", "Śmieci Xcode", "Мусор Xcode"]),
    ("Photo Junk", ["Photo Junk", "写真ジャンク", "Fichiers inutiles de Photos", "Basura de Fotos", "Foto-Müll", "照片垃圾", "File inutili di Foto", "사진 정크", "Foto-rommel", "Śmieci zdjęć", "Мусор фотографий"]),
    ("Photo Caches", ["Photo Caches", "写真キャッシュ", "Caches de Photos", "Cachés de Fotos", "Foto-Caches", "照片快取", "Cache di Foto", "사진 캐시", "Fotocaches", "Pamięć podręczna zdjęć", "Кэши фотографий"]),
    ("Mail Attachments", ["Mail Attachments", "メール添付ファイル", "Pièces jointes de Mail", "Adjuntos de Mail", "Mail-Anhänge", "郵件附件", "Allegati di Mail", "메일 첨부 파일", "Mailbijlagen", "Załączniki poczty", "Вложения почты"]),
    ("Mail Downloads", ["Mail Downloads", "メールのダウンロード", "Téléchargements de Mail", "Descargas de Mail", "Mail-Downloads", "郵件下載", "Download di Mail", "메일 다운로드", "Maildownloads", "Pobrane z poczty", "Загрузки почты"]),
    ("iTunes Junk", ["iTunes Junk", "iTunes ジャンク", "Fichiers inutiles d'iTunes", "Basura de iTunes", "iTunes-Müll", "iTunes 垃圾", "File inutili di iTunes", "iTunes 정크", "iTunes-rommel", "Śmieci iTunes", "Мусор iTunes"]),
    ("iOS Device Backups", ["iOS Device Backups", "iOS デバイスのバックアップ", "Sauvegardes d'appareils iOS", "Copias de seguridad de dispositivos iOS", "iOS-Gerätebackups", "iOS 裝置備份", "Backup dei dispositivi iOS", "iOS 기기 백업", "Reservekopieën van iOS-apparaten", "Kopie zapasowe urządzeń iOS", "Резервные копии устройств iOS"]),
    ("iOS Software Updates", ["iOS Software Updates", "iOS ソフトウェアアップデート", "Mises à jour logicielles iOS", "Actualizaciones de software de iOS", "iOS-Softwareupdates", "iOS 軟體更新", "Aggiornamenti software iOS", "iOS 소프트웨어 업데이트", "iOS-software-updates", "Uaktualnienia oprogramowania iOS", "Обновления ПО iOS"]),
    ("Trash", ["Trash", "ゴミ箱", "Corbeille", "Papelera", "Papierkorb", "垃圾桶", "Cestino", "휴지통", "Prullenbak", "Kosz", "Корзина"]),
    ("Trash Bins", ["Trash Bins", "ゴミ箱", "Corbeilles", "Papeleras", "Papierkörbe", "垃圾桶", "Cestini", "휴지통", "Prullenbakken", "Kosze", "Корзины"]),
    ("Duplicates", ["Duplicates", "重複ファイル", "Doublons", "Duplicados", "Duplikate", "重複項目", "Duplicati", "중복 항목", "Duplicaten", "Duplikaty", "Дубликаты"]),
    ("All", ["All", "すべて", "Tout", "Todo", "Alle", "全部", "Tutti", "전체", "Alle", "Wszystkie", "Все"]),
    ("Medias", ["Media", "メディア", "Médias", "Multimedia", "Medien", "媒體", "Media", "미디어", "Media", "Multimedia", "Медиа"]),
    ("Picutre", ["Picture", "写真", "Image", "Imagen", "Bild", "圖片", "Immagine", "사진", "Afbeelding", "Obraz", "Изображение"]),
    ("Document", ["Document", "書類", "Document", "Documento", "Dokument", "文件", "Documento", "문서", "Document", "Dokument", "Документ"]),
    ("Other", ["Other", "その他", "Autre", "Otro", "Andere", "其他", "Altro", "기타", "Overig", "Inne", "Другое"]),
    ("File", ["File", "ファイル", "Fichier", "Archivo", "Datei", "檔案", "File", "파일", "Bestand", "Plik", "Файл"]),
    ("Folder", ["Folder", "フォルダ", "Dossier", "Carpeta", "Ordner", "檔案夾", "Cartella", "폴더", "Map", "Folder", "Папка"]),
    ("Similar Images", ["Similar Images", "類似画像", "Images similaires", "Imágenes similares", "Ähnliche Bilder", "相似圖片", "Immagini simili", "유사한 이미지", "Vergelijkbare afbeeldingen", "Podobne obrazy", "Похожие изображения"]),
    ("Large and Old Files", ["Large and Old Files", "大きなファイルと古いファイル", "Fichiers volumineux et anciens", "Archivos grandes y antiguos", "Große und alte Dateien", "大型與舊檔案", "File grandi e vecchi", "크고 오래된 파일", "Grote en oude bestanden", "Duże i stare pliki", "Большие и старые файлы"]),
    ("Larger than 100 MB", ["Larger than 100 MB", "100 MB より大きい", "Plus de 100 Mo", "Más de 100 MB", "Größer als 100 MB", "大於 100 MB", "Più di 100 MB", "100MB 초과", "Groter dan 100 MB", "Większe niż 100 MB", "Больше 100 МБ"]),
    ("5 MB to 100 MB", ["5 MB to 100 MB", "5 MB〜100 MB", "De 5 Mo à 100 Mo", "De 5 MB a 100 MB", "5 MB bis 100 MB", "5 MB 至 100 MB", "Da 5 MB a 100 MB", "5MB~100MB", "5 MB tot 100 MB", "Od 5 MB do 100 MB", "От 5 до 100 МБ"]),
    ("Older than 1 year", ["Older than 1 year", "1 年以上前", "Plus d'un an", "Más de 1 año", "Älter als 1 Jahr", "超過 1 年", "Più vecchi di 1 anno", "1년 이상 지남", "Ouder dan 1 jaar", "Starsze niż 1 rok", "Старше 1 года"]),
    ("Older than 30 days", ["Older than 30 days", "30 日以上前", "Plus de 30 jours", "Más de 30 días", "Älter als 30 Tage", "超過 30 天", "Più vecchi di 30 giorni", "30일 이상 지남", "Ouder dan 30 dagen", "Starsze niż 30 dni", "Старше 30 дней"]),
    ("Uninstaller", ["Uninstaller", "アンインストーラ", "Désinstallation", "Desinstalador", "Deinstallation", "解除安裝程式", "Disinstallazione", "제거 프로그램", "Verwijderen", "Deinstalator", "Удаление программ"]),
    ("Privacy", ["Privacy", "プライバシー", "Confidentialité", "Privacidad", "Datenschutz", "隱私", "Privacy", "개인 정보", "Privacy", "Prywatność", "Конфиденциальность"]),
    ("ToolKit", ["Tools", "ツール", "Outils", "Herramientas", "Werkzeuge", "工具", "Strumenti", "도구", "Gereedschap", "Narzędzia", "Инструменты"]),
    ("Shredder", ["Shredder", "シュレッダー", "Broyeur", "Trituradora", "Schredder", "碎紙機", "Distruggi file", "파쇄기", "Versnipperaar", "Niszczarka", "Шредер"]),
    ("Hide", ["Hide", "隠す", "Masquer", "Ocultar", "Verbergen", "隱藏", "Nascondi", "숨기기", "Verbergen", "Ukryj", "Скрыть"]),
    ("Maintenance", ["Maintenance", "メンテナンス", "Maintenance", "Mantenimiento", "Wartung", "維護", "Manutenzione", "유지 관리", "Onderhoud", "Konserwacja", "Обслуживание"]),
    ("Flush DNS Cache", ["Flush DNS Cache", "DNS キャッシュを消去", "Vider le cache DNS", "Vaciar la caché DNS", "DNS-Cache leeren", "清除 DNS 快取", "Svuota la cache DNS", "DNS 캐시 비우기", "DNS-cache legen", "Wyczyść pamięć DNS", "Очистить кэш DNS"]),
    ("Prevent Sleep", ["Prevent Sleep", "スリープを防止", "Empêcher la veille", "Evitar la suspensión", "Ruhezustand verhindern", "防止睡眠", "Impedisci lo stop", "잠자기 방지", "Slaapstand voorkomen", "Zapobiegaj uśpieniu", "Не давать засыпать"]),
    ("Wi-Fi", ["Wi-Fi", "Wi-Fi", "Wi-Fi", "Wi-Fi", "WLAN", "Wi-Fi", "Wi-Fi", "Wi-Fi", "Wifi", "Wi-Fi", "Wi-Fi"]),
    ("Wi-Fi Sweep", ["Wi-Fi Sweep", "Wi-Fi スキャン", "Balayage Wi-Fi", "Barrido Wi-Fi", "WLAN-Suche", "Wi-Fi 掃描", "Scansione Wi-Fi", "Wi-Fi 검색", "Wifi-scan", "Skanowanie Wi-Fi", "Поиск Wi-Fi"]),
    ("Speed Test", ["Speed Test", "速度テスト", "Test de débit", "Prueba de velocidad", "Geschwindigkeitstest", "速度測試", "Test di velocità", "속도 테스트", "Snelheidstest", "Test prędkości", "Тест скорости"]),
    # The privileged helper's install messages.
    ("Create authorization fail!", ["Could not create the authorization.", "認証を作成できませんでした。", "Impossible de créer l'autorisation.", "No se pudo crear la autorización.", "Die Autorisierung konnte nicht erstellt werden.", "無法建立授權。", "Impossibile creare l'autorizzazione.", "권한을 만들 수 없습니다.", "De autorisatie kon niet worden gemaakt.", "Nie można utworzyć autoryzacji.", "Не удалось создать авторизацию."]),
    ("Get admain authorization fail!", ["Administrator authorization was not granted.", "管理者の認証が得られませんでした。", "L'autorisation d'administrateur n'a pas été accordée.", "No se concedió la autorización de administrador.", "Die Administrator-Autorisierung wurde nicht erteilt.", "未取得管理者授權。", "L'autorizzazione di amministratore non è stata concessa.", "관리자 권한을 얻지 못했습니다.", "Beheerdersautorisatie is niet verleend.", "Nie uzyskano autoryzacji administratora.", "Права администратора не предоставлены."]),
    ("blessError: kSMErrorInternalFailure", ["The helper could not be installed: internal failure.", "ヘルパーをインストールできませんでした: 内部エラー。", "Impossible d'installer l'assistant : erreur interne.", "No se pudo instalar el asistente: error interno.", "Der Helfer konnte nicht installiert werden: interner Fehler.", "無法安裝輔助工具：內部錯誤。", "Impossibile installare l'helper: errore interno.", "도우미를 설치할 수 없습니다: 내부 오류.", "De helper kon niet worden geïnstalleerd: interne fout.", "Nie można zainstalować pomocnika: błąd wewnętrzny.", "Не удалось установить помощника: внутренняя ошибка."]),
    ("blessError: kSMErrorInvalidSignature", ["The helper could not be installed: its signature is not valid.", "ヘルパーをインストールできませんでした: 署名が無効です。", "Impossible d'installer l'assistant : signature non valide.", "No se pudo instalar el asistente: la firma no es válida.", "Der Helfer konnte nicht installiert werden: ungültige Signatur.", "無法安裝輔助工具：簽署無效。", "Impossibile installare l'helper: firma non valida.", "도우미를 설치할 수 없습니다: 서명이 유효하지 않습니다.", "De helper kon niet worden geïnstalleerd: ongeldige handtekening.", "Nie można zainstalować pomocnika: nieprawidłowy podpis.", "Не удалось установить помощника: неверная подпись."]),
    ("blessError: kSMErrorAuthorizationFailure", ["The helper could not be installed: authorization failed.", "ヘルパーをインストールできませんでした: 認証に失敗しました。", "Impossible d'installer l'assistant : échec de l'autorisation.", "No se pudo instalar el asistente: falló la autorización.", "Der Helfer konnte nicht installiert werden: Autorisierung fehlgeschlagen.", "無法安裝輔助工具：授權失敗。", "Impossibile installare l'helper: autorizzazione non riuscita.", "도우미를 설치할 수 없습니다: 권한 부여 실패.", "De helper kon niet worden geïnstalleerd: autorisatie mislukt.", "Nie można zainstalować pomocnika: autoryzacja nie powiodła się.", "Не удалось установить помощника: ошибка авторизации."]),
    ("blessError: kSMErrorToolNotValid", ["The helper could not be installed: the helper program is not valid.", "ヘルパーをインストールできませんでした: ヘルパープログラムが無効です。", "Impossible d'installer l'assistant : programme non valide.", "No se pudo instalar el asistente: el programa no es válido.", "Der Helfer konnte nicht installiert werden: das Programm ist ungültig.", "無法安裝輔助工具：輔助程式無效。", "Impossibile installare l'helper: programma non valido.", "도우미를 설치할 수 없습니다: 도우미 프로그램이 유효하지 않습니다.", "De helper kon niet worden geïnstalleerd: ongeldig programma.", "Nie można zainstalować pomocnika: nieprawidłowy program.", "Не удалось установить помощника: программа недействительна."]),
    ("blessError: kSMErrorJobNotFound", ["The helper could not be installed: its service was not found.", "ヘルパーをインストールできませんでした: サービスが見つかりません。", "Impossible d'installer l'assistant : service introuvable.", "No se pudo instalar el asistente: no se encontró el servicio.", "Der Helfer konnte nicht installiert werden: Dienst nicht gefunden.", "無法安裝輔助工具：找不到服務。", "Impossibile installare l'helper: servizio non trovato.", "도우미를 설치할 수 없습니다: 서비스를 찾을 수 없습니다.", "De helper kon niet worden geïnstalleerd: dienst niet gevonden.", "Nie można zainstalować pomocnika: nie znaleziono usługi.", "Не удалось установить помощника: служба не найдена."]),
    ("blessError: kSMErrorServiceUnavailable", ["The helper could not be installed: the service manager is unavailable.", "ヘルパーをインストールできませんでした: サービス管理が利用できません。", "Impossible d'installer l'assistant : gestionnaire de services indisponible.", "No se pudo instalar el asistente: el gestor de servicios no está disponible.", "Der Helfer konnte nicht installiert werden: Dienstverwaltung nicht verfügbar.", "無法安裝輔助工具：服務管理員無法使用。", "Impossibile installare l'helper: gestore dei servizi non disponibile.", "도우미를 설치할 수 없습니다: 서비스 관리자를 사용할 수 없습니다.", "De helper kon niet worden geïnstalleerd: dienstbeheer niet beschikbaar.", "Nie można zainstalować pomocnika: menedżer usług jest niedostępny.", "Не удалось установить помощника: диспетчер служб недоступен."]),
    ("blessError: kSMErrorInvalidPlist", ["The helper could not be installed: its service description is not valid.", "ヘルパーをインストールできませんでした: サービス記述が無効です。", "Impossible d'installer l'assistant : description de service non valide.", "No se pudo instalar el asistente: la descripción del servicio no es válida.", "Der Helfer konnte nicht installiert werden: ungültige Dienstbeschreibung.", "無法安裝輔助工具：服務描述無效。", "Impossibile installare l'helper: descrizione del servizio non valida.", "도우미를 설치할 수 없습니다: 서비스 설명이 유효하지 않습니다.", "De helper kon niet worden geïnstalleerd: ongeldige dienstbeschrijving.", "Nie można zainstalować pomocnika: nieprawidłowy opis usługi.", "Не удалось установить помощника: неверное описание службы."]),
    ("Privilege Helper is disabled by other process. The command has been copied to your pasteboard", ["The privileged helper is disabled by another process.", "特権ヘルパーは別のプロセスによって無効にされています。", "L'assistant privilégié est désactivé par un autre processus.", "Otro proceso ha desactivado el asistente privilegiado.", "Der privilegierte Helfer wurde von einem anderen Prozess deaktiviert.", "特權輔助工具已被其他程序停用。", "L'helper privilegiato è disattivato da un altro processo.", "권한 있는 도우미가 다른 프로세스에 의해 비활성화되었습니다.", "De bevoorrechte helper is door een ander proces uitgeschakeld.", "Uprzywilejowany pomocnik został wyłączony przez inny proces.", "Привилегированный помощник отключён другим процессом."]),
    # The hide store's messages.
    ("had same the hide label on plist", ["A label with that name already exists", "同じ名前のラベルが既にあります", "Une étiquette de ce nom existe déjà", "Ya existe una etiqueta con ese nombre", "Eine Markierung mit diesem Namen gibt es bereits", "已有同名的標籤", "Esiste già un'etichetta con quel nome", "같은 이름의 레이블이 이미 있습니다", "Er bestaat al een label met die naam", "Etykieta o tej nazwie już istnieje", "Метка с таким именем уже существует"]),
    ("had same the encrypt label on plist", ["A label with that name already exists", "同じ名前のラベルが既にあります", "Une étiquette de ce nom existe déjà", "Ya existe una etiqueta con ese nombre", "Eine Markierung mit diesem Namen gibt es bereits", "已有同名的標籤", "Esiste già un'etichetta con quel nome", "같은 이름의 레이블이 이미 있습니다", "Er bestaat al een label met die naam", "Etykieta o tej nazwie już istnieje", "Метка с таким именем уже существует"]),
    ("get encrypt file fail", ["The hide store could not be read", "非表示ストアを読み込めませんでした", "Impossible de lire le coffre des éléments masqués", "No se pudo leer el almacén de ocultos", "Der Versteckspeicher konnte nicht gelesen werden", "無法讀取隱藏儲存區", "Impossibile leggere l'archivio degli elementi nascosti", "숨김 저장소를 읽을 수 없습니다", "De verbergopslag kon niet worden gelezen", "Nie można odczytać magazynu ukrytych plików", "Не удалось прочитать хранилище скрытых файлов"]),
    ("get hide type array error", ["The list of hidden items is damaged", "非表示項目のリストが壊れています", "La liste des éléments masqués est endommagée", "La lista de elementos ocultos está dañada", "Die Liste der versteckten Objekte ist beschädigt", "隱藏項目清單已損壞", "L'elenco degli elementi nascosti è danneggiato", "숨긴 항목 목록이 손상되었습니다", "De lijst met verborgen onderdelen is beschadigd", "Lista ukrytych elementów jest uszkodzona", "Список скрытых объектов повреждён"]),
    ("get encrypt type array error", ["The list of encrypted items is damaged", "暗号化項目のリストが壊れています", "La liste des éléments chiffrés est endommagée", "La lista de elementos cifrados está dañada", "Die Liste der verschlüsselten Objekte ist beschädigt", "加密項目清單已損壞", "L'elenco degli elementi cifrati è danneggiato", "암호화한 항목 목록이 손상되었습니다", "De lijst met versleutelde onderdelen is beschadigd", "Lista zaszyfrowanych elementów jest uszkodzona", "Список зашифрованных объектов повреждён"]),
    ("write to file fail", ["The hide store could not be written", "非表示ストアに書き込めませんでした", "Impossible d'écrire le coffre des éléments masqués", "No se pudo escribir el almacén de ocultos", "Der Versteckspeicher konnte nicht geschrieben werden", "無法寫入隱藏儲存區", "Impossibile scrivere l'archivio degli elementi nascosti", "숨김 저장소에 쓸 수 없습니다", "De verbergopslag kon niet worden geschreven", "Nie można zapisać magazynu ukrytych plików", "Не удалось записать хранилище скрытых файлов"]),
    ("write hideTempPath fail", ["The hide store could not be written", "非表示ストアに書き込めませんでした", "Impossible d'écrire le coffre des éléments masqués", "No se pudo escribir el almacén de ocultos", "Der Versteckspeicher konnte nicht geschrieben werden", "無法寫入隱藏儲存區", "Impossibile scrivere l'archivio degli elementi nascosti", "숨김 저장소에 쓸 수 없습니다", "De verbergopslag kon niet worden geschreven", "Nie można zapisać magazynu ukrytych plików", "Не удалось записать хранилище скрытых файлов"]),
    ("write data to file fail", ["The file could not be written", "ファイルに書き込めませんでした", "Impossible d'écrire le fichier", "No se pudo escribir el archivo", "Die Datei konnte nicht geschrieben werden", "無法寫入檔案", "Impossibile scrivere il file", "파일에 쓸 수 없습니다", "Het bestand kon niet worden geschreven", "Nie można zapisać pliku", "Не удалось записать файл"]),
    ("remove encrypt file fail", ["The encrypted copy could not be removed", "暗号化されたコピーを削除できませんでした", "Impossible de supprimer la copie chiffrée", "No se pudo eliminar la copia cifrada", "Die verschlüsselte Kopie konnte nicht entfernt werden", "無法移除加密副本", "Impossibile rimuovere la copia cifrata", "암호화된 사본을 제거할 수 없습니다", "De versleutelde kopie kon niet worden verwijderd", "Nie można usunąć zaszyfrowanej kopii", "Не удалось удалить зашифрованную копию"]),
    ("Replace File Error", ["The file could not be replaced", "ファイルを置き換えられませんでした", "Impossible de remplacer le fichier", "No se pudo reemplazar el archivo", "Die Datei konnte nicht ersetzt werden", "無法取代檔案", "Impossibile sostituire il file", "파일을 바꿀 수 없습니다", "Het bestand kon niet worden vervangen", "Nie można zastąpić pliku", "Не удалось заменить файл"]),
    ("Please Enter Password", ["Please enter the passcode", "パスコードを入力してください", "Veuillez saisir le code", "Introduzca el código", "Bitte geben Sie den Code ein", "請輸入密碼", "Inserisci il codice", "암호를 입력하세요", "Voer de toegangscode in", "Wprowadź kod", "Введите код"]),
    ("Create Application Support Dictonary Fail", ["The Application Support folder could not be created", "Application Support フォルダを作成できませんでした", "Impossible de créer le dossier Application Support", "No se pudo crear la carpeta Application Support", "Der Ordner Application Support konnte nicht erstellt werden", "無法建立 Application Support 檔案夾", "Impossibile creare la cartella Application Support", "Application Support 폴더를 만들 수 없습니다", "De map Application Support kon niet worden gemaakt", "Nie można utworzyć folderu Application Support", "Не удалось создать папку Application Support"]),
    ("Create Encrypt File Failed", ["The encrypted store could not be created", "暗号化ストアを作成できませんでした", "Impossible de créer le coffre chiffré", "No se pudo crear el almacén cifrado", "Der verschlüsselte Speicher konnte nicht erstellt werden", "無法建立加密儲存區", "Impossibile creare l'archivio cifrato", "암호화된 저장소를 만들 수 없습니다", "De versleutelde opslag kon niet worden gemaakt", "Nie można utworzyć zaszyfrowanego magazynu", "Не удалось создать зашифрованное хранилище"]),
    ("App no hide plist file", ["The hide store's template is missing from the bundle", "非表示ストアのテンプレートがありません", "Le modèle du coffre est absent du paquet", "Falta la plantilla del almacén en el paquete", "Die Vorlage des Versteckspeichers fehlt im Paket", "套件中缺少隱藏儲存區的範本", "Nel pacchetto manca il modello dell'archivio", "번들에 숨김 저장소 템플릿이 없습니다", "Het sjabloon van de verbergopslag ontbreekt", "Brak szablonu magazynu w pakiecie", "В пакете нет шаблона хранилища"]),
    ("Please add or choose file.", ["Please add or choose a file.", "ファイルを追加または選択してください。", "Veuillez ajouter ou choisir un fichier.", "Añada o elija un archivo.", "Bitte fügen Sie eine Datei hinzu oder wählen Sie eine aus.", "請加入或選擇檔案。", "Aggiungi o scegli un file.", "파일을 추가하거나 선택하세요.", "Voeg een bestand toe of kies er een.", "Dodaj lub wybierz plik.", "Добавьте или выберите файл."]),
    ("The file has hidden or encrypted.", ["The file is already hidden or encrypted.", "このファイルは既に非表示または暗号化されています。", "Le fichier est déjà masqué ou chiffré.", "El archivo ya está oculto o cifrado.", "Die Datei ist bereits versteckt oder verschlüsselt.", "檔案已隱藏或加密。", "Il file è già nascosto o cifrato.", "파일이 이미 숨겨졌거나 암호화되었습니다.", "Het bestand is al verborgen of versleuteld.", "Plik jest już ukryty lub zaszyfrowany.", "Файл уже скрыт или зашифрован."]),
    ("Enter Password Error: Please enter again", ["Wrong passcode: please enter it again", "パスコードが違います。もう一度入力してください", "Code incorrect : saisissez-le à nouveau", "Código incorrecto: vuelva a introducirlo", "Falscher Code: bitte erneut eingeben", "密碼錯誤：請重新輸入", "Codice errato: inseriscilo di nuovo", "암호가 틀렸습니다. 다시 입력하세요", "Onjuiste code: voer hem opnieuw in", "Błędny kod: wprowadź go ponownie", "Неверный код: введите его ещё раз"]),
    ("Processor", ["Processor", "プロセッサ", "Processeur", "Procesador", "Prozessor", "處理器", "Processore", "프로세서", "Processor", "Procesor", "Процессор"]),
    ("Machine", ["Machine", "マシン", "Machine", "Equipo", "Rechner", "機器", "Macchina", "컴퓨터", "Computer", "Komputer", "Компьютер"]),
    ("No such file", ["No such file", "ファイルがありません", "Fichier introuvable", "No existe el archivo", "Datei nicht gefunden", "沒有此檔案", "File inesistente", "파일이 없습니다", "Bestand bestaat niet", "Nie ma takiego pliku", "Нет такого файла"]),
    # System status.
    ("System", ["System", "システム", "Système", "Sistema", "System", "系統", "Sistema", "시스템", "Systeem", "System", "Система"]),
    ("User", ["User", "ユーザ", "Utilisateur", "Usuario", "Benutzer", "使用者", "Utente", "사용자", "Gebruiker", "Użytkownik", "Пользователь"]),
    ("Idle", ["Idle", "アイドル", "Inactif", "Inactivo", "Leerlauf", "閒置", "Inattivo", "유휴", "Inactief", "Bezczynny", "Простой"]),
    ("Nice", ["Nice", "Nice", "Nice", "Nice", "Nice", "Nice", "Nice", "Nice", "Nice", "Nice", "Nice"]),
    ("Wired", ["Wired", "固定", "Résidente", "Fija", "Fest", "固定", "Wired", "와이어드", "Vast", "Związana", "Закреплённая"]),
    ("Active", ["Active", "使用中", "Active", "Activa", "Aktiv", "使用中", "Attiva", "활성", "Actief", "Aktywna", "Активная"]),
    ("Inactive", ["Inactive", "非使用", "Inactive", "Inactiva", "Inaktiv", "非使用中", "Inattiva", "비활성", "Inactief", "Nieaktywna", "Неактивная"]),
    ("Compressed", ["Compressed", "圧縮", "Compressée", "Comprimida", "Komprimiert", "已壓縮", "Compressa", "압축됨", "Gecomprimeerd", "Skompresowana", "Сжатая"]),
    ("Free", ["Free", "空き", "Libre", "Libre", "Frei", "可用", "Libera", "사용 가능", "Vrij", "Wolna", "Свободно"]),
    ("Apps", ["Apps", "アプリケーション", "Apps", "Apps", "Apps", "應用程式", "App", "앱", "Apps", "Aplikacje", "Программы"]),
    ("Music", ["Music", "ミュージック", "Musique", "Música", "Musik", "音樂", "Musica", "음악", "Muziek", "Muzyka", "Музыка"]),
    ("Movie", ["Movies", "ムービー", "Films", "Películas", "Filme", "影片", "Film", "동영상", "Films", "Filmy", "Фильмы"]),
    ("Picture", ["Pictures", "写真", "Images", "Imágenes", "Bilder", "圖片", "Immagini", "사진", "Afbeeldingen", "Obrazy", "Изображения"]),
    ("Mail", ["Mail", "メール", "Mail", "Correo", "Mail", "郵件", "Posta", "메일", "Mail", "Poczta", "Почта"]),
    ("iOS Backup", ["iOS Backups", "iOS バックアップ", "Sauvegardes iOS", "Copias de iOS", "iOS-Backups", "iOS 備份", "Backup iOS", "iOS 백업", "iOS-reservekopieën", "Kopie iOS", "Копии iOS"]),
    ("Available", ["Available", "空き", "Disponible", "Disponible", "Verfügbar", "可用", "Disponibile", "사용 가능", "Beschikbaar", "Dostępne", "Доступно"]),
    ("TimeRemaining", ["Time Remaining", "残り時間", "Temps restant", "Tiempo restante", "Verbleibende Zeit", "剩餘時間", "Tempo rimanente", "남은 시간", "Resterende tijd", "Pozostały czas", "Осталось времени"]),
    ("Temperature", ["Temperature", "温度", "Température", "Temperatura", "Temperatur", "溫度", "Temperatura", "온도", "Temperatuur", "Temperatura", "Температура"]),
    ("Design Cycle Count", ["Design Cycle Count", "設計上の充放電回数", "Cycles prévus", "Ciclos de diseño", "Vorgesehene Ladezyklen", "設計循環次數", "Cicli previsti", "설계 충전 횟수", "Ontworpen aantal cycli", "Projektowana liczba cykli", "Расчётное число циклов"]),
    ("Design Capacity", ["Design Capacity", "設計容量", "Capacité d'origine", "Capacidad de diseño", "Nennkapazität", "設計容量", "Capacità di progetto", "설계 용량", "Ontworpen capaciteit", "Pojemność projektowa", "Расчётная ёмкость"]),
    ("Current Cycle Count", ["Cycle Count", "充放電回数", "Nombre de cycles", "Ciclos", "Ladezyklen", "循環次數", "Numero di cicli", "충전 횟수", "Aantal cycli", "Liczba cykli", "Число циклов"]),
    ("Current Max Capacity", ["Full Charge Capacity", "満充電容量", "Capacité à pleine charge", "Capacidad a plena carga", "Kapazität bei voller Ladung", "完全充電容量", "Capacità a piena carica", "완전 충전 용량", "Capaciteit bij volle lading", "Pojemność przy pełnym naładowaniu", "Ёмкость при полном заряде"]),
    ("Current Capacity", ["Current Capacity", "現在の容量", "Capacité actuelle", "Capacidad actual", "Aktuelle Kapazität", "目前容量", "Capacità attuale", "현재 용량", "Huidige capaciteit", "Obecna pojemność", "Текущая ёмкость"]),
    ("Battery Status", ["Battery Condition", "バッテリーの状態", "État de la batterie", "Estado de la batería", "Batteriezustand", "電池狀況", "Condizione della batteria", "배터리 상태", "Batterijconditie", "Stan baterii", "Состояние аккумулятора"]),
    ("Good", ["Good", "良好", "Bon", "Buena", "Gut", "良好", "Buona", "양호", "Goed", "Dobry", "Хорошее"]),
    ("Fine", ["Fair", "普通", "Correct", "Aceptable", "Ausreichend", "尚可", "Discreta", "보통", "Redelijk", "Dostateczny", "Удовлетворительное"]),
    ("No Good", ["Poor", "不良", "Mauvais", "Mala", "Schlecht", "不佳", "Scarsa", "나쁨", "Slecht", "Zły", "Плохое"]),
    ("Unkown", ["Unknown", "不明", "Inconnu", "Desconocido", "Unbekannt", "未知", "Sconosciuto", "알 수 없음", "Onbekend", "Nieznany", "Неизвестно"]),
    ("No Battery Service Found", ["No battery found", "バッテリーが見つかりません", "Aucune batterie trouvée", "No se encontró ninguna batería", "Keine Batterie gefunden", "找不到電池", "Nessuna batteria trovata", "배터리를 찾을 수 없습니다", "Geen batterij gevonden", "Nie znaleziono baterii", "Аккумулятор не найден"]),
]


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def main():
    keys = [k for k, _ in T]
    assert len(keys) == len(set(keys)), "a key appears twice"
    for key, row in T:
        assert len(row) == len(LANGS), key
    for i, code in enumerate(LANGS):
        folder = os.path.join(RES, code + ".lproj")
        os.makedirs(folder, exist_ok=True)
        lines = ["/* Written by scripts/make-strings.py; edit the table there. */", ""]
        if code == "en":
            for key, value in LINKS.items():
                lines.append(f"{quote(key)} = {quote(value)};")
            lines.append("")
        for key, row in T:
            if row[i] is not None:
                lines.append(f"{quote(key)} = {quote(row[i])};")
        with open(os.path.join(folder, "Localizable.strings"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
